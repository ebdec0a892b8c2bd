// The end of every run, and the program's clock texts.
#pragma once

#include <string>
#include <string_view>

#include "common/run_end.h"

namespace kaldero {

// Ends a run that an exception (no memory, an internal fault) broke off: logs
// "ERROR! Internal error: <what>." and ends the run as finish_run(2) does. Returns the exit code.
int finish_broken_run(const char* what);
// One run at a time: locks the working directory and the source directory for the whole run.
// A directory held by another run ends this one (exit code 2) before anything changed.
void lock_run_directories();

std::string elapsed_text(double seconds);
double timer_seconds();
// The seconds from start to end, two times of day: a run that passes midnight ends at a time of
// day below its start, and is a day longer than the plain difference.
double elapsed_seconds(double start, double end);

}  // namespace kaldero
