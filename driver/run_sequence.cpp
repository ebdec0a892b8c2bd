#include "driver/run_sequence.h"

#include <cstdlib>
#include <exception>
#include <optional>

#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "convert/exclusion_files.h"
#include "driver/bbsutl_check.h"
#include "driver/config.h"
#include "driver/run_end.h"
#include "driver/strfile_staging.h"
#include "platform/files.h"
#include "platform/program_start.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "preview/preview.h"
#include "report/report.h"
#include "screen/console.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"
#include "tracking/batch.h"
#include "tracking/date_database.h"

namespace kaldero {

namespace {

struct usage_line {
    int column;
    int row;
    const char* text;
};

constexpr usage_line usage_lines[] = {
    {3, 8, "Format: KALDERO [/F:filename] [/M:strfile] [/N:str number] [/S:str size]"},
    {3, 9, "example: KALDERO /F:BBS /M:MYMODS /N:5 /S:10"},
    {5, 10, "filename:   The C file you are running it on."},
    {17, 11, "If the '/F' switch is used without a file name then"},
    {17, 12, "the pick list format using STR_FILE.LST will be used."},
    {5, 13, "strfile:    The .STR file it will write to.  Default: MODS.STR"},
    {5, 14, "str number: get_stringx file pointer number.  Default: 4"},
    {5, 15, "str size:   size limit of strings to extract.  Default: 4"},
    {3, 18, "Switches:"},
    {5, 19, "/A runs all files in picklist."},
    {40, 19, "/C Ignore colors during comparison."},
    {5, 20, "/I reinitializes the database."},
    {40, 20, "/R Log missing strings & get_stringx."},
    {5, 21, "/U Ignore case during comparison."},
    {40, 21, "/P Preview the changes only."},
};

struct exclusion_file {
    const char* name;
    std::optional<exclusion_list> exclusion_lists::*list;
};

constexpr exclusion_file exclusion_files[] = {
    {"STR_STRS.EXC", &exclusion_lists::texts},
    {"STR_CHRS.EXC", &exclusion_lists::characters},
    {"STR_FUNC.EXC", &exclusion_lists::functions},
};

// /P goes with a run that converts: all files, the edited ones or one named.
bool previewable(const RunSettings& run_settings, const RunPlan& run_plan) {
    return run_settings.report_mode == 0 && run_plan.reinit_database == 0 &&
           (run_plan.batch_run == 1 || !run_plan.target_path.empty());
}

// The values the switches start from; the directories of the configuration stay.
void set_initial_values(RunSettings& run_settings, RunPlan& run_plan) {
    run_settings.ignore_colors = 0;
    run_settings.ignore_case = 0;
    run_settings.report_mode = 0;
    run_settings.preview = 0;
    run_settings.single_file_name.clear();
    run_settings.strfile_number = 4;
    run_settings.usage_wanted = 1;
    run_settings.strfile_name = "MODS.STR";
    run_plan.batch_run = 0;
    run_plan.reinit_database = 0;
    run_plan.all_files = 0;
    run_plan.target_path.clear();
    run_plan.size_limit = 3;
}

// Assigns the string file at `path` to the run's number, or fails saying why it cannot.
step_result assign_strfile(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                           const std::string& path, int writable) {
    if (reported_not_regular(messages, path)) return step_failed;
    if (strfile_open(files, run_settings.strfile_number, nullptr, path, writable) == 0) return step_result::done();
    switch (strfile_last_refusal(files)) {
        case strfile_refusal::no_usable_header:
            log_message(messages, 4, 2, "ERROR! %s has no usable header.", path.c_str());
            break;
        case strfile_refusal::too_many_records:
            log_message(messages, 4, 2, "ERROR! %s holds more than %d records.", path.c_str(),
                        strfile_max_records);
            break;
        default:
            log_message(messages, 4, 2, "ERROR! Could not open %s file.", path.c_str());
            break;
    }
    return step_failed;
}

// A report changes no string file and makes none: it reads the working copy when there is one,
// else the live file in the GFILES directory, else nothing (every record then reads as blank).
step_result open_strfile_for_report(strfile_table& files, message_log& messages,
                                    const RunSettings& run_settings, const RunPlan& run_plan) {
    const std::string& working = run_settings.strfile_name;
    const std::string& live = run_plan.staged_source_path;
    if (reported_not_regular(messages, working)) return step_failed;
    if (platform::file_exists(working)) return assign_strfile(files, messages, run_settings, working, 0);
    if (platform::file_exists(live)) {
        log_message(messages, 14, 2, "Reporting on %s.", live.c_str());
        return assign_strfile(files, messages, run_settings, live, 0);
    }
    log_message(messages, 4, 2, "%s not found, the report reads it as empty.", live.c_str());
    return step_result::done();
}

step_result open_strfile(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                        const RunPlan& run_plan) {
    const int number = run_settings.strfile_number;
    if (number < 0 || number > 6) {
        log_message(messages, 4, 2, "ERROR! String file number %d is not 0 to 6.", number);
        return step_failed;
    }
    if (run_settings.report_mode) return open_strfile_for_report(files, messages, run_settings, run_plan);
    return assign_strfile(files, messages, run_settings, run_settings.strfile_name, 1);
}

// An exception that could not be caught (thrown through a function that promised none): the
// terminal goes back and the log says why before the process ends.
[[noreturn]] void end_in_terminate() {
    platform::screen::restore_terminal_from_signal();
    const char* what = "unknown exception";
    try {
        if (std::current_exception()) std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        append_to_log_file(std::string("ERROR! Internal error: ") + what + ".");
    } catch (...) {
    }
    std::_Exit(2);
}

// The steps of a run in their order, up to the one that ends it: the result the run ends with.
step_result run(run_value& value, int argc, char** argv) {
    message_log& messages = value.log;
    RunSettings& run_settings = value.settings;
    RunPlan& run_plan = value.plan;
    run_settings.start_time = timer_seconds();
    if (step_result r = load_config(messages, run_settings); !r.went_through()) return r;
    set_initial_values(run_settings, run_plan);
    for (int i = 1; i < argc; ++i) apply_switch(run_settings, run_plan, argv[i]);
    if (run_settings.usage_wanted == 1 || (run_settings.preview && !previewable(run_settings, run_plan))) return show_usage();
    if (step_result r = interruption_point(); !r.went_through()) return r;
    // Before anything is written: a source directory that is not there would give a database of
    // no files and runs that convert nothing, each reported as a success.
    if (step_result r = require_directory(messages, run_settings.source_dir); !r.went_through()) return r;
    if (step_result r = lock_run_directories(messages, run_settings); !r.went_through()) return r;
    if (run_settings.preview)
        if (step_result r = start_preview(value.preview, messages); !r.went_through()) return r;

    const bool staging = run_settings.report_mode == 0 && run_plan.reinit_database == 0;
    run_plan.staged_source_path = run_settings.gfiles_dir + run_settings.strfile_name;
    if (staging)
        if (step_result r = stage_strfile(messages, run_settings, run_plan.staged_source_path); !r.went_through()) return r;
    log_message(messages, 0, 0, "Operational Mode: %s", run_plan.mode_label.c_str());
    if (staging)
        if (step_result r = probe_exclusions(messages, value.exclusions); !r.went_through()) return r;
    status_write_fixed_fields(run_settings, run_plan);
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (run_plan.reinit_database) return recreate_database(messages, run_settings);

    if (step_result r = open_strfile(value.strfiles, messages, run_settings, run_plan); !r.went_through()) return r;
    if (step_result r = check_bbsutl(messages, run_settings); !r.went_through()) return r;
    status_write_indicators(run_settings);
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (step_result r = read_database(value.dates, messages, run_settings); !r.went_through()) return r;
    if (run_plan.all_files == 0 && run_settings.single_file_name.empty())
        if (step_result r = check_file_dates(value.dates, messages, run_settings); !r.went_through()) return r;
    status_show_file_label();
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (run_settings.report_mode && run_plan.all_files)
        if (step_result r = report_unreferenced(value.strfiles, messages, run_settings); !r.went_through()) return r;
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (run_plan.batch_run == 0) {
        const std::string& path = run_plan.target_path;
        if (step_result r = refuse_ambiguous_name(messages, path); !r.went_through()) return r;
        return run_settings.report_mode ? report_source(value.pass, path)
                                        : convert_file(value.pass, run_plan.size_limit, path);
    }
    return run_batch(value.pass, value.dates, run_plan.size_limit, run_plan.all_files);
}

}  // namespace

int kaldero_main(int argc, char** argv) {
    // Platform's handles as a new process finds them (a run in the same process, as in the tests,
    // starts the same way); before the handlers, so that a signal from here on stays pending.
    platform::start_afresh();
    platform::install_signal_handlers();
    std::set_terminate(end_in_terminate);
    platform::screen::start();
    run_value value;
    try {
        const int exit_code = finish_run(value, run(value, argc, argv));
        // Held for the run alone: a program that runs again (the tests) starts afresh.
        platform::release_directory_locks();
        return exit_code;
    } catch (const std::exception& e) {
        return finish_broken_run(value, e.what());
    } catch (...) {
        return finish_broken_run(value, "unknown exception");
    }
}

step_result show_usage() {
    for (const usage_line& line : usage_lines) {
        print_at(4, 0, line.column, line.row, "%s", line.text);
        platform::screen::plain_line(line.text);
    }
    return step_failed;
}

step_result probe_exclusions(message_log& messages, exclusion_lists& lists) {
    for (const exclusion_file& file : exclusion_files) {
        if (reported_not_regular(messages, file.name)) return step_failed;
        if (platform::file_exists(file.name)) {
            // Read here, before any file is converted, so that a list that cannot be read
            // stops the run instead of letting its literals move.
            lists.*file.list = read_exclusion_list(file.name);
            if (!(lists.*file.list)) {
                log_message(messages, 4, 2, "ERROR! Could not read %s file.", file.name);
                return step_failed;
            }
        } else {
            log_message(messages, 0, 0, "Did not find %s.", file.name);
        }
    }
    return step_result::done();
}

}  // namespace kaldero
