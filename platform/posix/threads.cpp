// Helper threads on a POSIX host: started with every signal blocked, so that the signals stay
// with the threads that handle them.
#include <pthread.h>
#include <signal.h>

#include "platform/threads.h"

namespace kaldero::platform {

std::thread start_helper_thread(std::function<void()> work) {
    // The new thread inherits the mask in force while it is created.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread helper(std::move(work));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return helper;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
}

}  // namespace kaldero::platform
