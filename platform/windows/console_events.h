// The console's control events as stop requests (platform/windows/signals.cpp), named here for
// the tests of that mapping.
#pragma once

namespace kaldero::platform {

// The stop request a console control event (CTRL_C_EVENT ... CTRL_SHUTDOWN_EVENT) stands for,
// or 0 for one that is none.
int stop_request_of_console_event(unsigned long event);
// The console's control handler: notes the event's stop request and says whether it handled
// the event (TRUE or FALSE). For the events after which Windows ends the process (the console
// closed, logoff, shutdown) it does not return, so that the run can end itself first.
int on_console_event(unsigned long event);

}  // namespace kaldero::platform
