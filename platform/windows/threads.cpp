// Helper threads on Windows: plain threads. The console's control events are delivered on a
// thread the system starts for them, never on a helper.
#include "platform/threads.h"

namespace kaldero::platform {

std::thread start_helper_thread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace kaldero::platform
