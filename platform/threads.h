// Helper threads of the run: they take no signals, which stay with the threads that handle them.
#pragma once

#include <functional>
#include <thread>

namespace kaldero::platform {

// A thread running work with every signal blocked (the caller's mask is as it was on return).
// Throws as std::thread does when no thread can be started.
std::thread start_helper_thread(std::function<void()> work);

}  // namespace kaldero::platform
