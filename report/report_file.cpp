/*
 * Reads one source line by line and logs the get_stringx references whose record in the run's
 * string file holds no text. Missing strings are findings, counted and summed up at the end, and
 * the step still goes through; a source or string file that cannot be read makes it fail.
 * report_source puts check_source in front and stops at its result if that did not go through.
 */
#include <cerrno>
#include <string>

#include "common/pick_list.h"
#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "common/text_files.h"
#include "report/reference_chain.h"
#include "report/report.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/line_scanner.h"

namespace kaldero {

namespace {

// A blank record, a record beyond the end and an unassigned string file all read as empty. A
// record that could not be read is not missing: *failed tells it apart.
bool string_missing(strfile_table& files, int number, int record, bool* failed) {
    // The count is consulted only when the read gave text. With 40 records, record 41 is missing
    // whatever the read returned. The result means nothing until *failed has been looked at.
    return strfile_read_checked(files, number, record, failed).empty() || strfile_count(files, number) < record;
}

}  // namespace

step_result report_file(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                        int file_lines, std::string path) {
    auto in = text_reader::open(*messages.disk, path);
    if (!in) {
        log_failure(messages, errno, "ERROR! Could not open %s file.", path.c_str());
        return step_failed;
    }
    const std::string shown = display_name(to_upper_ascii(path));
    status_show_file_name(*messages.screen, shown);

    const int number = run_settings.strfile_number;
    int line_number = 1;
    int items = 0;
    int comment_depth = 0;
    std::string line;
    while (in->read_line(line, scanner_line_limit)) {
        status_show_detecting(*messages.screen);
        // The counter shows lines finished, messages the line at hand: on the third line the
        // screen gets 2 and a message says 3.
        status_show_line_counter(*messages.screen, line_number - 1, file_lines);
        // The depth carries over from line to line, so it is updated before any line is skipped.
        comment_depth = next_comment_depth(comment_depth, line);
        std::string code = strip_comment(line);
        status_show_comments(*messages.screen, comment_depth != 0);
        if (comment_depth == 0) {
            status_show_reporting(*messages.screen);
            // Records come last call first: for a line calling record 5 and then record 9, a
            // missing 9 is logged before a missing 5.
            for (int record : chain_of_checks(code, reference_probe(run_settings))) {
                bool failed = false;
                const bool missing = string_missing(files, number, record, &failed);
                if (failed) {
                    log_failure(messages, errno, "ERROR! Could not read %s file.",
                                run_settings.strfile_name.c_str());
                    return step_failed;
                }
                if (!missing) continue;
                log_error(messages, "No string in %s for get_stringx(%d,%d) in C file line %d.",
                          run_settings.strfile_name.c_str(), number, record, line_number);
                ++items;
            }
        }
        ++line_number;
    }
    in->close();
    // The lines not read would go unreported as if they held nothing.
    if (in->failed()) {
        // Uses the error kept by the reader, because close() has run since the failure and may
        // have changed errno.
        log_failure(messages, in->error(), "ERROR! Could not read %s file.", path.c_str());
        return step_failed;
    }

    if (items > 0) {
        log_note(messages, "Found %d items in %s.", items, shown.c_str());
    } else {
        log_note(messages, "No items found in %s.", shown.c_str());
    }
    return step_result::done();
}

step_result report_source(pass_context& pass, const std::string& path) {
    if (step_result r = check_source(pass, path); !r.went_through()) return r;
    return report_file(pass.strfiles, pass.log, pass.settings, pass.counts.file_lines, path);
}

}  // namespace kaldero
