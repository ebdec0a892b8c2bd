#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/screen.h"

namespace kaldero::platform {

namespace {

volatile sig_atomic_t pending = 0;

void on_signal(int sig) {
    if (pending != 0) {
        // The run has not reached a safe point since the first signal: the operator means it.
        screen::restore_terminal_from_signal();
        _exit(128 + sig);
    }
    pending = sig;
    // The interrupted code may be about to read errno from a call that just failed.
    int saved_errno = errno;
    screen::restore_terminal_from_signal();
    errno = saved_errno;
}

}  // namespace

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Restarting keeps file reads and writes from failing with EINTR between safe points.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A reader of standard output that went away (`kaldero /A | head -1`) must not end the run
    // half-way: writes to it fail instead, and the screen stops writing there.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int pending_signal() { return pending; }

void clear_pending_signal() { pending = 0; }

}  // namespace kaldero::platform
