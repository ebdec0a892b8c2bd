// Stop requests on a POSIX host: SIGINT, SIGTERM and SIGHUP, each its own number. SIGPIPE is
// ignored.
#include <signal.h>

#include "platform/host_seams.h"

namespace kaldero::platform {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1, "the numbers the log and exit codes name");

void on_signal(int sig) { note_stop_request(sig); }

}  // namespace

void connect_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : stop_signals) sigaddset(&action.sa_mask, sig);
    // Restarting keeps file reads and writes from failing with EINTR between safe points.
    action.sa_flags = SA_RESTART;
    for (int sig : stop_signals) sigaction(sig, &action, nullptr);
    // A reader of standard output that went away (`kaldero /A | head -1`) must not end the run
    // half-way: writes to it fail instead, and the screen stops writing there.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace kaldero::platform
