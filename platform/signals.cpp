#include "platform/signals.h"

#include <signal.h>

#include <atomic>

#include "platform/terminal.h"

namespace kaldero::platform {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// On a terminal the handler runs on the screen's drawing thread, while the run reads them.
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
std::atomic<int> pending{0};
std::atomic<int> received{0};

void on_signal(int sig) {
    int none = 0;
    pending.compare_exchange_strong(none, sig);
    // The operator means it, or the terminal is gone: hand it back now, not at the safe point.
    if (received.fetch_add(1) > 0) terminal::hand_back_from_signal();
}

}  // namespace

void install_signal_handlers() {
    received = pending.load() != 0 ? 1 : 0;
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

int pending_signal() { return pending; }

void clear_pending_signal() { pending = 0; }

}  // namespace kaldero::platform
