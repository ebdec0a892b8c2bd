// The note of stop requests both hosts keep; how a request arrives is each host's own
// (platform/posix/signals.cpp, platform/windows/signals.cpp).
#include "platform/signals.h"

#include <atomic>

#include "platform/host_seams.h"
#include "platform/terminal.h"

namespace kaldero::platform {

namespace {

// Set from a signal handler or the console's control thread, while the run reads them.
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
std::atomic<int> pending{0};
std::atomic<int> received{0};

}  // namespace

void install_stop_handlers() {
    received = pending.load() != 0 ? 1 : 0;
    connect_stop_handlers();
}

void note_stop_request(int request) {
    int none = 0;
    pending.compare_exchange_strong(none, request);
    // The operator means it, or the terminal is gone: hand it back now, not at the safe point.
    if (received.fetch_add(1) > 0) terminal::hand_back_from_signal();
}

int pending_stop_request() { return pending; }

void clear_stop_request() { pending = 0; }

int stop_exit_code(int request) { return 128 + request; }

}  // namespace kaldero::platform
