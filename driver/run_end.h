// The end of every run: only the run sequence ends a run, with the result its steps gave.
#pragma once

#include <string>

#include "common/step_result.h"
#include "driver/run_value.h"

namespace kaldero {

// Writes CFILES.DAT (kinds 0 and 1 outside report mode), beeps (kinds 1 and 2), reminds the
// operator when the string file changed, logs the elapsed time and restores the console. The
// exit code: `kind`, or 2 when a step of the end failed (said).
[[nodiscard]] int finish_run(run_value& run, int kind);
// Ends a run stopped by a stop request: logs it, restores the console. The exit code: the
// request's (platform::stop_exit_code).
// The database is not written.
[[nodiscard]] int finish_interrupted_run(run_value& run, int signal_number);
// The end a step's result asks for: finish_run with its kind, or finish_interrupted_run.
[[nodiscard]] int finish_run(run_value& run, step_result result);
// Ends a run that an exception (no memory, an internal fault) broke off: logs
// "ERROR! Internal error: <what>." and ends the run as finish_run(2) does. Returns the exit code.
int finish_broken_run(run_value& run, const char* what);
// One run at a time: locks the working directory and the source directory for the whole run.
// A directory held by another run fails (kind 2) before anything changed.
step_result lock_run_directories(message_log& messages, const RunSettings& run_settings);

std::string elapsed_text(double seconds);
double timer_seconds();
// The seconds from start to end, two times of day: a run that passes midnight ends at a time of
// day below its start, and is a day longer than the plain difference.
double elapsed_seconds(double start, double end);

}  // namespace kaldero
