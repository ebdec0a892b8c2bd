#include "driver/run_sequence.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>

#include "common/pick_list.h"
#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "convert/exclusion_files.h"
#include "driver/bbsutl_check.h"
#include "driver/config.h"
#include "driver/run_end.h"
#include "driver/strfile_staging.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/program_start.h"
#include "platform/terminal.h"
#include "platform/signals.h"
#include "common/text_files.h"
#include "preview/preview.h"
#include "report/report.h"
#include "screen/console.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"
#include "tracking/batch.h"
#include "tracking/called_records.h"
#include "tracking/date_database.h"
#include "translate/translate.h"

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
    {3, 17, "Switches:"},
    {5, 18, "/A runs all files in picklist."},
    {40, 18, "/C Ignore colors during comparison."},
    {5, 19, "/I reinitializes the database."},
    {40, 19, "/R Log missing strings & get_stringx."},
    {5, 20, "/U Ignore case during comparison."},
    {40, 20, "/P Preview the changes only."},
    {5, 21, "/E Export the texts to a PO file."},
    {40, 21, "/T:file.PO makes file.STR of it."},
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
    run_plan.po_mode = 0;
    run_plan.po_path.clear();
}

// Assigns the string file at `path` to the run's number, or fails saying why it cannot.
step_result assign_strfile(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                           const std::string& path, int writable) {
    if (reported_not_regular(messages, path)) return step_failed;
    if (strfile_open(files, run_settings.strfile_number, nullptr, path, writable) == 0) return step_result::done();
    const int error = errno;
    switch (strfile_last_refusal(files)) {
        case strfile_refusal::no_usable_header:
            log_error(messages, "ERROR! %s has no usable header.", path.c_str());
            break;
        case strfile_refusal::too_many_records:
            log_error(messages, "ERROR! %s holds more than %d records.", path.c_str(),
                      strfile_max_records);
            break;
        default:
            log_failure(messages, error, "ERROR! Could not open %s file.", path.c_str());
            break;
    }
    return step_failed;
}

// A report changes no string file and makes none: it reads the working copy when there is one,
// else the live file in the GFILES directory, else nothing (every record then reads as blank).
// /E and /T read the same file, but one must be there: it is what they work on.
step_result open_strfile_read_only(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                                   const RunPlan& run_plan) {
    const std::string& working = run_settings.strfile_name;
    const std::string& live = run_plan.staged_source_path;
    if (reported_not_regular(messages, working)) return step_failed;
    if (messages.disk->file_exists(working)) return assign_strfile(files, messages, run_settings, working, 0);
    if (messages.disk->file_exists(live)) {
        log_note(messages, run_plan.po_mode ? "Reading %s." : "Reporting on %s.", live.c_str());
        return assign_strfile(files, messages, run_settings, live, 0);
    }
    if (run_plan.po_mode) {
        log_error(messages, "ERROR! Neither %s nor %s is there: no texts to work on.", working.c_str(),
                  live.c_str());
        return step_failed;
    }
    log_error(messages, "%s not found, the report reads it as empty.", live.c_str());
    return step_result::done();
}

// The run of /E or /T once the string file is open.
step_result run_po_mode(run_value& value) {
    const RunSettings& run_settings = value.settings;
    const RunPlan& run_plan = value.plan;
    if (run_plan.po_mode == 1) {
        const std::string output =
            run_plan.po_path.empty() ? template_name(run_settings.strfile_name) : run_plan.po_path;
        return export_po(value.strfiles, value.log, run_settings, output);
    }
    return import_po(value.strfiles, value.log, run_settings, run_plan.po_path, run_plan.staged_source_path);
}

step_result open_strfile(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                        const RunPlan& run_plan) {
    const int number = run_settings.strfile_number;
    if (number < 0 || number > 6) {
        log_error(messages, "ERROR! String file number %d is not 0 to 6.", number);
        return step_failed;
    }
    if (run_settings.report_mode || run_plan.po_mode)
        return open_strfile_read_only(files, messages, run_settings, run_plan);
    return assign_strfile(files, messages, run_settings, run_settings.strfile_name, 1);
}

// The usage screen's rows that the message window shares (15 to 21) blanked across the window,
// so that the messages written before the usage screen leave none of their text between its
// lines; the newest stays on the window's last row, below the usage screen.
void keep_usage_rows_clear(console_screen& screen) {
    for (int row = 15; row <= 21; ++row) print_at(screen, 0, 0, 3, row, "%75s", "");
}

// A run with a file to work on: all files, the edited ones, one named, or a new database.
bool has_work(const RunPlan& run_plan) {
    return run_plan.batch_run == 1 || run_plan.reinit_database == 1 || !run_plan.target_path.empty() ||
           run_plan.po_mode != 0;
}

// A run that goes by the pick list needs it: without it a run would convert nothing, or /I
// record no file, and say success.
step_result require_pick_list(message_log& messages, const RunPlan& run_plan) {
    // An export names the places the listed sources fetch each record from.
    if (run_plan.batch_run == 0 && run_plan.reinit_database == 0 && run_plan.po_mode != 1) return step_result::done();
    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    if (text_reader::open(*messages.disk, pick_list_name)) return step_result::done();
    const std::string reason = platform::last_error_text();
    log_error(messages, "ERROR! Could not open %s file: %s.", pick_list_name, reason.c_str());
    return step_failed;
}

// The string file holds every record the listed sources call. When it does not, a working copy
// this run fetched or made new goes again, unchanged, so that the next run fetches afresh.
step_result check_records_called(run_value& value, bool fetched) {
    const RunSettings& run_settings = value.settings;
    const step_result checked = check_called_records(value.log, run_settings, value.plan.target_path,
                                                     value.strfiles, value.called_blank);
    if (checked.went_through() || !fetched) return checked;
    // The file this run opened goes, and only it: checked by identity right before.
    strfile_slot& slot = value.strfiles.slots[static_cast<std::size_t>(run_settings.strfile_number)];
    platform::file* opened = strfile_attach(value.strfiles, slot);
    const std::optional<platform::file_identity> identity = opened ? opened->identity() : std::nullopt;
    strfile_close(value.strfiles, slot);
    if (identity) value.disk.remove_same_file(run_settings.strfile_name, *identity);
    return checked;
}

// An exception that could not be caught (thrown through a function that promised none): the
// terminal goes back and the log says why before the process ends.
[[noreturn]] void end_in_terminate() {
    platform::terminal::restore_terminal_from_signal();
    const char* what = "unknown exception";
    try {
        if (std::current_exception()) std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        // The lines the run gathered come first.
        write_out_at_terminate();
        append_to_log_file(platform::host_disk(), std::string("ERROR! Internal error: ") + what + ".");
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
    bool unknown = false;
    for (int i = 1; i < argc; ++i) {
        if (apply_switch(run_settings, run_plan, argv[i])) continue;
        log_error(messages, "ERROR! Unknown switch %s.", argv[i]);
        unknown = true;
    }
    if (unknown) keep_usage_rows_clear(value.screen);
    if (unknown || !has_work(run_plan)) run_settings.usage_wanted = 1;
    if (run_settings.usage_wanted == 1 || (run_settings.preview && !previewable(run_settings, run_plan))) return show_usage(value.screen, run_settings);
    if (step_result r = interruption_point(); !r.went_through()) return r;
    // Before anything is written: a source directory that is not there would give a database of
    // no files and runs that convert nothing, each reported as a success.
    if (step_result r = require_directory(messages, run_settings.source_dir); !r.went_through()) return r;
    if (step_result r = lock_run_directories(messages, run_settings); !r.went_through()) return r;
    if (step_result r = require_pick_list(messages, run_plan); !r.went_through()) return r;
    if (run_settings.preview)
        if (step_result r = start_preview(value.preview, messages, value.disk); !r.went_through()) return r;

    if (run_plan.po_mode == 2 && run_plan.po_path.empty()) {
        log_error(messages, "ERROR! /T needs the PO file to read, as in /T:DE.PO.");
        return step_failed;
    }
    const bool staging = run_settings.report_mode == 0 && run_plan.reinit_database == 0 && run_plan.po_mode == 0;
    run_plan.staged_source_path = run_settings.gfiles_dir + run_settings.strfile_name;
    bool fetched = false;
    if (staging)
        if (step_result r = stage_strfile(messages, run_settings, run_plan.staged_source_path, &fetched); !r.went_through()) return r;
    log_only(messages, "Operational Mode: %s", run_plan.mode_label.c_str());
    if (staging)
        if (step_result r = probe_exclusions(messages, value.exclusions); !r.went_through()) return r;
    status_write_fixed_fields(value.screen, run_settings, run_plan);
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (run_plan.reinit_database) return recreate_database(messages, run_settings);

    if (step_result r = open_strfile(value.strfiles, messages, run_settings, run_plan); !r.went_through()) return r;
    if (run_plan.po_mode) return run_po_mode(value);
    if (staging)
        if (step_result r = check_records_called(value, fetched); !r.went_through()) return r;
    if (step_result r = check_bbsutl(messages, run_settings); !r.went_through()) return r;
    status_write_indicators(value.screen, run_settings);
    if (step_result r = interruption_point(); !r.went_through()) return r;
    if (step_result r = read_database(value.dates, messages, run_settings); !r.went_through()) return r;
    if (run_plan.all_files == 0 && run_settings.single_file_name.empty())
        if (step_result r = check_file_dates(value.dates, messages, run_settings); !r.went_through()) return r;
    status_show_file_label(value.screen);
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

int kaldero_main(int argc, char** argv) { return kaldero_main(argc, argv, platform::host_disk()); }

int kaldero_main(int argc, char** argv, platform::disk& disk) {
    // --help and --version answer on standard output alone: nothing drawn, logged or written.
    switch (information_wanted(argc, argv)) {
        case information_request::version:
            platform::output_line(std::string("kaldero ") + program_version);
            return 0;
        case information_request::help:
            for (const usage_line& line : usage_lines) platform::output_line(line.text);
            return 0;
        case information_request::none:
            break;
    }
    // Platform's handles as a new process finds them (a run in the same process, as in the tests,
    // starts the same way); before the handlers, so that a signal from here on stays pending.
    platform::start_afresh();
    platform::install_stop_handlers();
    std::set_terminate(end_in_terminate);
    run_value value;
    value.disk.forward_to(disk);
    value.screen.start();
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

step_result show_usage(console_screen& screen, RunSettings& run_settings) {
    // Whatever brought the screen up, the run ends as a usage run: nothing more is shown over
    // it, and its time line goes to the log alone.
    run_settings.usage_wanted = 1;
    for (const usage_line& line : usage_lines) {
        print_at(screen, 4, 0, line.column, line.row, "%s", line.text);
        platform::terminal::plain_line(line.text);
    }
    return step_failed;
}

step_result probe_exclusions(message_log& messages, exclusion_lists& lists) {
    for (const exclusion_file& file : exclusion_files) {
        if (reported_not_regular(messages, file.name)) return step_failed;
        if (messages.disk->file_exists(file.name)) {
            // Read here, before any file is converted, so that a list that cannot be read
            // stops the run instead of letting its literals move.
            lists.*file.list = read_exclusion_list(*messages.disk, file.name, &messages);
            if (!(lists.*file.list)) {
                log_failure(messages, errno, "ERROR! Could not read %s file.", file.name);
                return step_failed;
            }
        } else {
            log_only(messages, "Did not find %s.", file.name);
        }
    }
    return step_result::done();
}

}  // namespace kaldero
