// The program entry: the command line and the steps of a run in their order.
#pragma once

#include <string>
#include <string_view>

#include "common/dos_text.h"
#include "common/run_settings.h"
#include "common/step_result.h"
#include "platform/disk.h"
#include "screen/message_log.h"
#include "text/candidate_filter.h"

namespace kaldero {

// Runs the program with its arguments and returns the exit code (from finish_run). Every run
// is a new run value, and platform's handles start as a new process finds them, so that it can
// be called more than once in one process.
int kaldero_main(int argc, char** argv);
// The same on the disk given (the host's for the one above): every file operation of the run
// goes through it.
int kaldero_main(int argc, char** argv, platform::disk& disk);

// The characters of a switch from the fourth on.
std::string switch_value(std::string_view argument);
// Applies one argument to the run's settings and plan by the switch table (--dry-run is /P);
// false, and nothing changed, when the argument is no switch of the table.
bool apply_switch(RunSettings& run_settings, RunPlan& run_plan, std::string argument);
// What --help (-h) or --version asks for, the first of them on the command line: answered
// before anything else, and nothing else is done.
enum class information_request { none, help, version };
information_request information_wanted(int argc, char** argv);
// The usage screen; the run then ends with kind 2 as a usage run (usage_wanted set).
step_result show_usage(console_screen& screen, RunSettings& run_settings);
// Loads the exclusion lists that are there; fails when one of them cannot be read.
step_result probe_exclusions(message_log& messages, exclusion_lists& lists);

}  // namespace kaldero
