// The string store as a plain walk over the records, one strfile_read per record compared: the
// reference the indexed store must agree with.
#pragma once

#include <string>
#include <string_view>

#include "common/run_settings.h"
#include "convert/pass_context.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"

namespace kaldero::testing {

namespace walk {

// Stores a text by reading records one at a time from number 1, with nothing remembered between
// calls. store_string asks find_duplicate first, then find_blank_slot, and appends behind the last
// record when both return 0. The steps show on the status screen, and the outcome goes to the log
// and the counters of the pass, so another store can be compared on all of these. Record numbers
// start at 1, which leaves 0 to mean not found or not written.
inline bool same_text(const RunSettings& run_settings, std::string record, std::string text) {
    if (run_settings.ignore_colors) {
        record = strip_color_codes(record);
        text = strip_color_codes(text);
    }
    // Tested after the stripping: a text of colour codes alone is empty by now and would otherwise
    // equal a blank record.
    if (text.empty()) return false;
    if (!run_settings.ignore_case) return record == text;
    if (record.size() != text.size()) return false;
    // Folds a to z only: 'a' (97) becomes 'A' (65), while other bytes must match exactly.
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    for (std::size_t i = 0; i < text.size(); ++i)
        if (fold(record[i]) != fold(text[i])) return false;
    return true;
}

// Stops at the first match, so the lowest record number wins.
inline int find_duplicate(console_screen& screen, const RunSettings& run_settings, strfile_table& files, std::string_view text) {
    const int n = run_settings.strfile_number;
    int m = 0;
    int result = 0;
    do {
        status_show_search(screen, "STR Srch ");
        ++m;
        if (same_text(run_settings, std::string(strfile_read(files, n, m)), std::string(text))) result = m;
        status_erase_search(screen);
    } while (result == 0 && m < strfile_count(files, n));
    return result;
}

// Reads on to the last record even after a hit, redrawing the indicator each time, while result
// keeps the first blank.
inline int find_blank_slot(console_screen& screen, const RunSettings& run_settings, strfile_table& files) {
    const int n = run_settings.strfile_number;
    int m = 0;
    int result = 0;
    do {
        status_show_blank_search(screen);
        ++m;
        if (result == 0 && strfile_read(files, n, m).empty()) result = m;
        status_erase_blank_search(screen);
    } while (m < strfile_count(files, n));
    return result;
}

// The opening quote comes from the log formats. A text of 62 characters gets a closing quote; one
// of 63 loses its last character and ends in the cut mark.
inline std::string display(std::string_view text) {
    if (text.size() <= 62) return std::string(text) + '"';
    return std::string(text.substr(0, 62)) + "\xAF>";
}

inline int store_string(pass_context& pass, std::string_view text) {
    const RunSettings& run_settings = pass.settings;
    strfile_table& files = pass.strfiles;
    message_log& messages = pass.log;
    console_screen& screen = *messages.screen;
    RunCounts& counts = pass.counts;
    const int n = run_settings.strfile_number;
    const int c = strfile_count(files, n);
    const int d = find_duplicate(screen, run_settings, files, text);
    const std::string shown = display(text);
    if (d != 0) {
        status_show_string_operation(screen, 14, "Duplicate Line   %4d/%-4d", d, strfile_count(files, n));
        status_show_record(screen, d);
        log_note(messages, "Dup @%-4d \"%s", d, shown.c_str());
        ++counts.dup_count;
        return d;
    }
    int m = find_blank_slot(screen, run_settings, files);
    const bool blank = m != 0;
    if (!blank) m = c + 1;
    status_show_string_operation(screen, blank ? 4 : 10,
                                 blank ? "Writing Line     %4d/%-4d" : "Appending Line   %4d/%-4d",
                                 m, strfile_count(files, n));
    status_show_record(screen, m);
    log_note(messages, blank ? "Ins @%-4d \"%s" : "Add @%-4d \"%s", m, shown.c_str());
    // Returns ahead of the counters, so a failed write is not counted.
    if (!strfile_write(files, n, m, text)) {
        log_error(messages, "ERROR! Could not write record %d of %s.", m,
                  run_settings.strfile_name.c_str());
        return 0;
    }
    ++counts.files_changed;
    ++(blank ? counts.filled_count : counts.added_count);
    return m;
}

}  // namespace walk

}  // namespace kaldero::testing
