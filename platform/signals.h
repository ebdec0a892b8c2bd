// Stop requests: the operator or the system asks the run to end (on a POSIX host SIGINT, SIGTERM
// and SIGHUP; on Windows Ctrl-C, Ctrl-Break, the console window closed, logoff and shutdown).
// Each is noted, so that the run stops at its next safe point. A reader of standard output
// that went away ends nothing: the writes to it fail instead.
#pragma once

namespace kaldero::platform {

// From here on stop requests are only noted, the first one kept; a later one (a hang-up comes
// more than once, Ctrl-C may be pressed twice) also hands the terminal back at once, and the
// run still ends at its next safe point.
void install_stop_handlers();
// The first stop request received and not yet handled, or 0. Its number is the one the log
// and the exit code name, the same on every host: 2 for an interrupt (SIGINT, Ctrl-C), 15 for
// a termination (SIGTERM, Ctrl-Break, shutdown), 1 for a hang-up (SIGHUP, the console window
// closed, logoff).
int pending_stop_request();
void clear_stop_request();
// The exit code of a run a stop request ended: 128 + its number, as a shell reports a process
// a signal ended (130, 143, 129).
int stop_exit_code(int request);

}  // namespace kaldero::platform
