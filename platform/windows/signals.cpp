// Stop requests on Windows: the console's control events, each noted with the number of the
// POSIX signal it stands for, so that the log line and the exit code are those of a Linux run.
#include <windows.h>

#include "platform/host_seams.h"
#include "platform/windows/console_events.h"

namespace kaldero::platform {

int stop_request_of_console_event(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT: return 2;          // as SIGINT
        case CTRL_BREAK_EVENT: return 15;     // as SIGTERM
        case CTRL_CLOSE_EVENT: return 1;      // the console is gone, as SIGHUP
        case CTRL_LOGOFF_EVENT: return 1;     // the session ends, as SIGHUP
        case CTRL_SHUTDOWN_EVENT: return 15;  // the system ends it, as SIGTERM at shutdown
        default: return 0;
    }
}

int on_console_event(unsigned long event) {
    const int request = stop_request_of_console_event(event);
    if (request == 0) return FALSE;
    note_stop_request(request);
    // For Ctrl-C and Ctrl-Break the process lives on once the handler returns. For the other
    // events Windows ends the process as soon as the handler returns: this thread waits
    // instead, so that the run reaches its safe point and ends itself (the process's end ends
    // the wait; the system's own time limit is the last resort, as a kill is).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

namespace {

BOOL WINAPI console_handler(DWORD event) { return on_console_event(event); }

}  // namespace

void connect_stop_handlers() {
    // Installed once: a second SetConsoleCtrlHandler of the same function would call it twice.
    static const bool installed = SetConsoleCtrlHandler(console_handler, TRUE) != 0;
    (void)installed;
    // Ctrl-C reaches the handler even when the parent started this process ignoring it, as a
    // handler installed on a POSIX host takes SIGINT whatever the parent set.
    SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace kaldero::platform
