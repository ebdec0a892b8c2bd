// SIGINT, SIGTERM and SIGHUP: noted, so that a run can stop at a safe point. SIGPIPE: ignored.
#pragma once

namespace kaldero::platform {

void install_signal_handlers();
// The signal received and not yet handled, or 0.
int pending_signal();
void clear_pending_signal();

}  // namespace kaldero::platform
