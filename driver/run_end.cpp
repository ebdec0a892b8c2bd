/*
 * Closes down a run: what the steps converted is settled on disk first, then recorded, then
 * reported, and the terminal is handed back last. The exit code travels through these steps as a
 * kind that a failing step can turn into 2, which keeps later steps from recording work that may
 * not be on the disk. Interrupted and broken runs take shorter ways to the same console restore.
 * The directory locks taken at the start and the arithmetic for the elapsed time line are here
 * too.
 */
#include "driver/run_end.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/clock_text.h"
#include "common/run_settings.h"
#include "convert/replacements.h"
#include "driver/declaration_check.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "preview/preview.h"
#include "screen/console.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "tracking/date_database.h"

namespace kaldero {

namespace {

// Has to run before restore_console, which closes the log. A usage run sends the line to the log
// alone so that nothing is drawn over the usage screen.
void log_elapsed_time(message_log& messages, const RunSettings& run_settings) {
    std::string text = elapsed_text(elapsed_seconds(run_settings.start_time, timer_seconds()));
    if (run_settings.usage_wanted == 1) {
        log_only(messages, "Time to run: %s", text.c_str());
    } else {
        log_error(messages, "Time to run: %s", text.c_str());
    }
    log_only(messages, "==========================================================================");
}

void restore_console(message_log& messages) {
    console_set_foreground(*messages.screen, 7);
    console_move_cursor(*messages.screen, 1, 24);
    console_show_cursor(*messages.screen);
    close_log(messages);
    messages.disk->settle_work_record();
    messages.screen->finish();
}

// A zero count gives an empty string, which elapsed_text takes as a part to leave out. So 1 gives
// "1 hr" and 2 gives "2 hrs".
std::string duration_part(long count, const char* singular, const char* plural) {
    if (count == 0) return {};
    char part[32];
    std::snprintf(part, sizeof part, "%ld %s", count, count > 1 ? plural : singular);
    return part;
}

}  // namespace

// The order matters: kind may become 2 while replacements settle or directories are flushed, and
// the database step then skips itself. The source check is asked only when settling went through.
int finish_run(run_value& run, int kind) {
    message_log& messages = run.log;
    const RunSettings& run_settings = run.settings;
    write_gathered_lines(messages);
    // Converted files still waiting take their places, and the renames reach the disk, before
    // the database records their dates.
    if (!settle_replacements(run.replacements).went_through() ||
        sources_changed_during_run(run.replacements))
        kind = 2;
    if (std::string directory; !run.disk.flush_noted_directories(&directory)) {
        // Renames that may not be on the disk must not be recorded as done.
        log_failure(messages, errno, "ERROR! Could not write %s directory.", directory.c_str());
        kind = 2;
    }
    // Report, /E and /T runs leave the database alone, as does a run that has already failed.
    if ((kind == 0 || kind == 1) && run_settings.report_mode == 0 && run.plan.po_mode == 0) {
        run.dates.dates_kept = run.replacements.left_as_they_are;
        // A database that could not be written ends the run as a failure, beep included.
        if (step_result written = write_database(run.dates, messages, run_settings, run.replacements.versions);
            !written.went_through())
            kind = written.kind();
    }
    // The calls put into the converted files need a declaration the whole tree sees.
    if (run.replacements.replaced != 0) check_get_stringx_declared(messages, run_settings);
    // Takes the kind so far and returns the one to go on with, so it comes before the beep, which
    // must judge the final kind.
    kind = finish_preview(run.preview, messages, run_settings, kind);
    if (kind == 1 || kind == 2) beep();
    if (run_settings.preview) {
        log_preview_end(run.preview, messages);
    } else if (run.counts.files_changed != 0) {
        log_message(messages, message_colour::blinking_red, message_kind::log_and_window,
                    "Your files have changed, you need to recompile & copy the string file to");
        log_message(messages, message_colour::blinking_red, message_kind::log_and_window,
                    "%s so the changes will take affect.", run_settings.gfiles_dir.c_str());
    }
    log_elapsed_time(messages, run_settings);
    restore_console(messages);
    return kind;
}

// Failures of settling and flushing do not alter the result here: the exit code depends on the
// signal number alone.
int finish_interrupted_run(run_value& run, int signal_number) {
    message_log& messages = run.log;
    const RunSettings& run_settings = run.settings;
    write_gathered_lines(messages);
    // The files converted whole before the signal are kept.
    (void)settle_replacements(run.replacements);
    run.disk.flush_noted_directories(nullptr);
    platform::clear_stop_request();
    log_error(messages, "Run interrupted by signal %d.", signal_number);
    // The closing preview lines are logged only if finish_preview leaves the 0 it was given
    // unchanged.
    if (run_settings.preview && finish_preview(run.preview, messages, run_settings, 0) == 0) log_preview_end(run.preview, messages);
    log_elapsed_time(messages, run_settings);
    restore_console(messages);
    return platform::stop_exit_code(signal_number);
}

int finish_run(run_value& run, step_result result) {
    return result.was_interrupted() ? finish_interrupted_run(run, result.stop_request())
                                    : finish_run(run, result.kind());
}

// With an empty source_dir both passes name the working directory, so lock_directory is asked
// twice for one path and must not answer busy for a lock this run already holds. An absent
// directory is passed over without failing.
step_result lock_run_directories(message_log& messages, const RunSettings& run_settings) {
    bool noted = false;
    const std::string working = platform::working_directory();
    for (const std::string* dir : {&working, static_cast<const std::string*>(&run_settings.source_dir)}) {
        // An empty source directory is the working directory, named as the run names files.
        const std::string shown = dir->empty() ? working : *dir;
        switch (messages.disk->lock_directory(shown)) {
            case platform::lock_result::locked:
                // What a killed run left there can go now that no other run is working there.
                messages.disk->remove_leftover_link_names(shown);
                break;
            case platform::lock_result::absent: break;
            case platform::lock_result::unsupported:
                // One note is enough for both directories, so the flag outlives the loop pass.
                if (!noted)
                    log_only(messages, "%s cannot be locked; a second run at the same time is not kept out.",
                             shown.c_str());
                noted = true;
                break;
            case platform::lock_result::busy:
                log_error(messages, "ERROR! Another KALDERO run is working on %s.", shown.c_str());
                return step_failed;
            case platform::lock_result::failed:
                log_error(messages, "ERROR! Could not lock %s.", shown.c_str());
                return step_failed;
        }
    }
    return step_result::done();
}

int finish_broken_run(run_value& run, const char* what) {
    message_log& messages = run.log;
    try {
        log_error(messages, "ERROR! Internal error: %s.", what);
        // Kind 2 keeps finish_run from writing the database after a run that broke off midway.
        return finish_run(run, 2);
    } catch (...) {
        // The end itself failed: at least the terminal goes back as it came.
        try {
            run.screen.finish();
        } catch (...) {
        }
    }
    return 2;
}

// Takes out hours, then minutes, and cuts off fractions of a second: 3725.8 gives 1 hour, leaving
// 125.8, then 2 minutes, leaving 5.8, so "1 hr, 2 mins, 5 secs". Bounding comes first because
// converting a double outside the range of int32_t is undefined.
std::string elapsed_text(double seconds) {
    seconds = bounded_seconds(seconds);
    auto hours = static_cast<std::int32_t>(seconds / 3600.0f);
    seconds -= hours * 3600.0;
    auto minutes = static_cast<std::int32_t>(seconds / 60.0f);
    seconds -= minutes * 60.0;
    auto whole_seconds = static_cast<std::int32_t>(seconds);

    std::string result;
    for (const std::string& part : {duration_part(hours, "hr", "hrs"),
                                    duration_part(minutes, "min", "mins"),
                                    duration_part(whole_seconds, "sec", "secs")}) {
        if (part.empty()) continue;
        if (!result.empty()) result += ", ";
        result += part;
    }
    // A run shorter than one second has no parts and gives a single space.
    return result.empty() ? " " : result;
}

double timer_seconds() { return platform::seconds_since_midnight(); }

// A start of 86390 and an end of 20 differ by -86370, which becomes 30 seconds. Only one midnight
// can be made up for, so a run of 25 hours counts as one hour.
double elapsed_seconds(double start, double end) {
    constexpr double seconds_per_day = 86400.0;
    const double difference = end - start;
    return difference < 0 ? difference + seconds_per_day : difference;
}

}  // namespace kaldero
