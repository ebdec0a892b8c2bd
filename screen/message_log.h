// Every message of the program: KALDERO.LOG and the eight-line message window.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kaldero {

inline constexpr const char* log_file_name = "KALDERO.LOG";

struct history_entry {
    std::string text;  // at most 75 characters
    int colour = 0;
};

// kind 0: log file only; 1: window only; 2: both.
void log_message(int colour, int kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

extern std::array<history_entry, 8> message_history;

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(std::string_view path);

// Closes the log file (it is kept open in append mode during the run).
void close_log();
// Empties the history and closes the log, for tests.
void reset_message_log();

}  // namespace kaldero
