// SIGINT, SIGTERM and SIGHUP: noted, so that a run can stop at a safe point. SIGPIPE: ignored.
#pragma once

namespace kaldero::platform {

// The handlers only take note of the first signal; a later one (a hang-up comes more than
// once) also hands the terminal back at once, and the run still ends at its next safe point.
void install_signal_handlers();
// The first signal received and not yet handled, or 0.
int pending_signal();
void clear_pending_signal();

}  // namespace kaldero::platform
