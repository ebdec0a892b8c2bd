// Where a message goes and the colour it is shown in.
#pragma once

namespace kaldero {

enum class message_kind {
    log_only = 0,        // KALDERO.LOG alone
    window_only = 1,     // the message window alone
    log_and_window = 2,  // both
};

// The PC text colours of the messages: the attribute's foreground, 128 added for blinking.
// Red marks an error: its line goes to the log at once, even while lines are gathered.
enum class message_colour {
    black = 0,  // the lines for the log alone
    red = 4,
    yellow = 14,
    blinking_red = 132,
};

}  // namespace kaldero
