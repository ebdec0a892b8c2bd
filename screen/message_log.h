// Every message of the program: KALDERO.LOG and the eight-line message window.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text_files.h"

namespace kaldero {

inline constexpr const char* log_file_name = "KALDERO.LOG";

struct history_entry {
    std::string text;  // at most 75 characters
    int colour = 0;
};

// The run's messages: the log file, held open for the whole run (opening it for every message
// would cost more than the message; each line is flushed, so it is on disk, in the OS, when
// log_message returns), and the texts of the message window. One per run, in the run value.
struct message_log {
    std::unique_ptr<platform::text_writer> file;
    // Set once the operator has been told that the log loses lines; told once a run.
    bool failure_told = false;
    std::array<history_entry, 8> history;
};

// kind 0: log file only; 1: window only; 2: both.
void log_message(message_log& log, int colour, int kind, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(message_log& log, std::string_view path);

// Closes the log file (it is kept open in append mode during the run).
void close_log(message_log& log);

// One line appended to KALDERO.LOG directly, for the end of a process that can no longer reach
// its run (an exception nothing expected).
void append_to_log_file(const std::string& text);

}  // namespace kaldero
