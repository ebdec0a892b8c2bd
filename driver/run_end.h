// The end of every run, and the program's clock texts.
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
// Ends a run that an exception (no memory, an internal fault) broke off: logs
// "ERROR! Internal error: <what>." and ends the run as finish_run(2) does. Returns the exit code.
int finish_broken_run(const char* what);
// Calls finish_interrupted_run when a signal is pending; for the safe points of long loops.
void stop_if_interrupted();

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(std::string_view path);
// The same, ending the run (exit code 2) at once.
void end_run_if_not_regular(std::string_view path);

// One run at a time: locks the working directory and the source directory for the whole run.
// A directory held by another run ends this one (exit code 2) before anything changed.
void lock_run_directories();

std::string elapsed_text(double seconds);
double timer_seconds();
// The seconds from start to end, two times of day: a run that passes midnight ends at a time of
// day below its start, and is a day longer than the plain difference.
double elapsed_seconds(double start, double end);
// " 9:05:07"; sets run_settings.backup_stamp to "0905".
std::string clock_strings();
// "01/20/94"; the year has two digits in every century ("12/22/26").
std::string date_string();

}  // namespace kaldero
