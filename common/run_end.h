// How a part below the run sequence ends the run or checks on it: the run end itself, and the
// clock texts a converted file is stamped with, are the run sequence's (driver/run_end.cpp).
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// Thrown by finish_run once the run's end has been carried out; the program entry catches it
// and returns `kind` as the exit code. Nothing else catches it.
struct run_ended {
    int kind;
};

// Writes CFILES.DAT (kinds 0 and 1 outside report mode), beeps (kinds 1 and 2), reminds the
// operator when the string file changed, logs the elapsed time, restores the console, and ends
// the run with `kind` as the exit code.
[[noreturn]] void finish_run(int kind);
// Ends a run stopped by a signal: logs it, restores the console, exit code 128 + signal. The
// database is not written.
[[noreturn]] void finish_interrupted_run(int signal_number);
// Calls finish_interrupted_run when a signal is pending; for the safe points of long loops.
void stop_if_interrupted();

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(std::string_view path);
// The same, ending the run (exit code 2) at once.
void end_run_if_not_regular(std::string_view path);

// " 9:05:07"; sets run_settings.backup_stamp to "0905".
std::string clock_strings();
// "01/20/94"; the year has two digits in every century ("12/22/26").
std::string date_string();

}  // namespace kaldero
