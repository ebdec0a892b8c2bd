// Every message of the program: KALDERO.LOG and the eight-line message window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/printf_format.h"
#include "common/text_files.h"
#include "screen/message_kinds.h"
#include "screen/console_screen.h"

namespace kaldero {

inline constexpr const char* log_file_name = "KALDERO.LOG";

// The run's messages: the log file, held open for the whole run (opening it for every message
// would cost more than the message; each line is flushed, so it is on disk, in the OS, when
// log_message returns, unless lines are gathered: see gathered_log_lines), and the screen whose
// message window shows them (it keeps the window's texts). One per run, in the run value.
struct message_log {
    message_log(console_screen& shown_on, platform::disk& written_on) : screen(&shown_on), disk(&written_on) {}

    std::unique_ptr<text_writer> file;
    // While above 0, the file's lines wait in its writer and go out together.
    int gathering = 0;
    // Set once the operator has been told that the log loses lines; told once a run.
    bool failure_told = false;
    // What the file owes before its next line, as found when it was opened: "" when it ends with
    // a line end (or is empty), "\n" when a line end was cut after its CR, "\r\n" when it ends
    // inside a line (a write cut short, in this run or an earlier one).
    const char* line_end_owed = "";
    // The run's screen (never null): the window the messages scroll into, and the screen the
    // parts that log draw their status fields on.
    console_screen* screen;
    // The run's disk (never null): the log file is written on it, and the parts that log make
    // their file operations on it.
    platform::disk* disk;
};

void log_message(message_log& log, message_colour colour, message_kind kind, const char* format, ...)
    KALDERO_PRINTF_FORMAT(4, 5);
// The same for a text already put together (no format: a '%' in it is shown as it is).
void log_text(message_log& log, message_colour colour, message_kind kind, std::string_view text);
// The messages most lines are: an error (red) and a note (yellow), each to the log and the
// window, and a line for the log file alone.
void log_error(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);
void log_note(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);
void log_only(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(message_log& log, std::string_view path);
// A path that is a symbolic link or a file with a second name, where the run writes a file in
// place: says so ("ERROR! ... is a link; ...") and gives true.
bool reported_link(message_log& log, std::string_view path);
// A work file the run could not make because `error` is EEXIST: something not the run's own
// stands at its name. Says so ("ERROR! ... is in the way; ...") and gives true.
bool reported_in_the_way(message_log& log, std::string_view path, int error);

// While one lives, the lines for the log file are gathered in its writer and go to the file in
// one write: when the last one ends, at write_gathered_lines, when a red line (an error)
// comes, and when some 32 KiB have gathered. The window shows every message at once as ever.
// The converting thread gathers during a pass and a batch, and writes what it gathered before
// a converted file takes its source's place: a kill loses only lines about files not yet in
// place.
class gathered_log_lines {
public:
    explicit gathered_log_lines(message_log& log) : log_(log) { ++log_.gathering; }
    gathered_log_lines(const gathered_log_lines&) = delete;
    gathered_log_lines& operator=(const gathered_log_lines&) = delete;
    ~gathered_log_lines();

private:
    message_log& log_;
};

// The lines gathered so far to the log file, in one write. A write that fails loses them, as a
// failed line does: the log is opened again for the next message.
void write_gathered_lines(message_log& log);

// Closes the log file (it is kept open in append mode during the run).
void close_log(message_log& log);

// One line appended to KALDERO.LOG directly, for the end of a process that can no longer reach
// its run (an exception nothing expected).
void append_to_log_file(platform::disk& on, const std::string& text);

}  // namespace kaldero
