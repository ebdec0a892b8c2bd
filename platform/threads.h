// Helper threads of the run: they take no stop requests, which stay with the threads that handle
// them (on a POSIX host every signal is blocked in a helper; on Windows the console's control
// events come on a thread of their own anyway).
#pragma once

#include <functional>
#include <thread>

namespace kaldero::platform {

// A thread running work that no stop request interrupts (on a POSIX host: with every signal
// blocked; the caller's mask is as it was on return).
// Throws as std::thread does when no thread can be started.
std::thread start_helper_thread(std::function<void()> work);

// Runs work on the calling thread and, at the same time, on up to `helpers` helper threads
// (as many as could be started), and returns once every one of them has returned from it:
// work shares itself out (an atomic counter, say). The helpers are started when first wanted
// and kept, waiting, for later calls, so that a run does not pay a thread start for each.
// From one thread at a time.
void run_with_helpers(const std::function<void()>& work, std::size_t helpers);

}  // namespace kaldero::platform
