/*
 * Finds strings that no listed source refers to, in two phases that share one table. First the
 * files named in the pick list are scanned and their references tallied by record number; then the
 * string file is walked from record 1, and records with text but no tally are logged. The second
 * phase starts only after the first has gone through, since a partial tally would give false
 * findings.
 */
#include <cerrno>
#include <map>
#include <string>

#include "common/pick_list.h"
#include "common/run_settings.h"
#include "platform/files.h"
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

// References per record number, whatever the number (0, negative or beyond the last record).
using usage_table = std::map<int, long>;

// A file that could not be read would make every string it uses look unused: that ends the run.
// error_number: the errno of the failed call.
void say_unreadable(message_log& messages, const char* what, const std::string& path, int error_number) {
    log_failure(messages, error_number, "ERROR! Could not %s %s file.", what, path.c_str());
}

// Fails when the file is there but could not be read to its end (said).
step_result count_references(message_log& messages, const std::string& path, const std::string& probe,
                             usage_table& usage_count) {
    if (reported_not_regular(messages, path)) return step_failed;
    auto in = text_reader::open(*messages.disk, path);
    // Saved at once, because file_exists below may overwrite errno before the message is made.
    const int open_error = errno;
    if (!in && messages.disk->file_exists(path)) {
        say_unreadable(messages, "open", path, open_error);
        return step_failed;
    }
    // A listed source that does not exist counts as one without references, and the scan goes on.
    if (!in) return step_result::done();
    int comment_depth = 0;
    int line_number = 0;
    std::string line;
    while (in->read_line(line, scanner_line_limit)) {
        // Asked on each line, so a pending signal ends the scan within a file; the caller hands
        // the result straight up.
        if (step_result r = interruption_point(); !r.went_through()) return r;
        ++line_number;
        status_show_line_number(*messages.screen, line_number);
        comment_depth = next_comment_depth(comment_depth, line);
        std::string code = strip_comment(line);
        status_show_comments(*messages.screen, comment_depth != 0);
        // The probe includes the string file number: in a run for number 2, a line holding only
        // get_stringx(3,7) adds nothing to the tally.
        if (comment_depth != 0 || code.find(probe) == std::string::npos) continue;
        for (int record : chain_of_checks(code, probe)) {
            // A new key starts at 0, so two calls for record 7 on one line leave it at 2. Numbers
            // outside the string file do no harm, as the later walk just looks up its own.
            ++usage_count[record];
            status_show_record(*messages.screen, record);
        }
    }
    in->close();
    if (!in->failed()) return step_result::done();
    say_unreadable(messages, "read", path, in->error());
    return step_failed;
}

}  // namespace

step_result report_unreferenced(strfile_table& files, message_log& messages,
                                const RunSettings& run_settings) {
    log_note(messages, "Reading in values for comparison.");
    const std::string probe = reference_probe(run_settings);
    usage_table usage_count;

    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    auto list = text_reader::open(*messages.disk, pick_list_name);
    const int open_error = errno;
    // Without a pick list the tally stays empty, and every record with text is reported below.
    if (list) {
        std::string line;
        // Every line counts, whether CFILES.DAT has an entry for it or not.
        while (list->read_whole_line(line)) {
            std::string name = to_upper_ascii(line);
            status_show_file_name(*messages.screen, name);
            // The directory is joined as it stands, so any separator it needs must already be at
            // its end.
            if (step_result r = count_references(messages, run_settings.source_dir + name, probe, usage_count);
                !r.went_through())
                return r;
        }
        list->close();
        if (list->failed()) {
            say_unreadable(messages, "read", pick_list_name, list->error());
            return step_failed;
        }
    } else if (messages.disk->file_exists(pick_list_name)) {
        say_unreadable(messages, "open", pick_list_name, open_error);
        return step_failed;
    }

    const int number = run_settings.strfile_number;
    const std::string& strfile_name = run_settings.strfile_name;
    log_only(messages, "List of %s lines that have no get_stringx in your source:",
             strfile_name.c_str());
    bool any_reported = false;
    // The end is tested after the work, so record 1 is read even when the count is 0; it reads as
    // empty and the loop stops. With a count of 3 the passes are 1, 2 and 3.
    for (int j = 1;; ++j) {
        int count = strfile_count(files, number);
        status_show_string_operation(*messages.screen, 10, "Reading Line     %4d/%-4d", j, count);
        bool failed = false;
        const bool holds_text = !strfile_read_checked(files, number, j, &failed).empty();
        if (failed) {
            say_unreadable(messages, "read", strfile_name, errno);
            return step_failed;
        }
        // Blank records without a reference are passed over. contains() is used because indexing
        // would add an entry for the record asked about.
        if (!usage_count.contains(j) && holds_text) {
            log_error(messages, "No get_stringx statement in any C file for %s #%d!",
                      strfile_name.c_str(), j);
            any_reported = true;
        }
        if (j >= count) break;
    }
    if (!any_reported) {
        log_note(messages,
                 "There was no missing STR lines compared to ALL your get_stringx lines.");
    }
    log_note(messages,
             "--------------------------------------------------------------------------");

    // Reached only when the whole pass went through; the early returns above leave the status
    // screen as it was at that moment.
    status_show_file_label(*messages.screen);
    status_show_waiting(*messages.screen);
    status_show_reference_pattern(*messages.screen, run_settings);
    return step_result::done();
}

}  // namespace kaldero
