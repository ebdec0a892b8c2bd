#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>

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
