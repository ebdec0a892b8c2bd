// The fixed fields of the status screen, each at its place, colour and width.
#pragma once

#include <string_view>

#include "common/run_settings.h"
#include "screen/console_screen.h"

namespace kaldero {

// Run step 11: the reference pattern, mode, file label, line label, string file, WAITING!, then
// the message window box.
void status_write_fixed_fields(console_screen& screen, const RunSettings& run_settings, const RunPlan& run_plan);
// Run step 15: "Comments" in green and, outside report mode, the case and colour indicators.
void status_write_indicators(console_screen& screen, const RunSettings& run_settings);

// (6,8): "get_stringx(N,XXXX)" or, under /U, "GET_STRINGX(N,XXXX)", with its trailing blanks.
void status_show_reference_pattern(console_screen& screen, const RunSettings& run_settings);
// (19,8): ",M)" with its trailing blanks.
void status_show_record(console_screen& screen, int record);
// (6,10): "Processing C File  :" with its trailing blanks.
void status_show_file_label(console_screen& screen);
// (6,10): "Checking Dates for : %-12s".
void status_show_checking_dates(console_screen& screen, std::string_view name);
// (27,10): "%-12s".
void status_show_file_name(console_screen& screen, std::string_view name);
// (45,10) "Reading Line" with its blanks, then "#" at (61,10).
void status_show_line_label(console_screen& screen);
// (62,10): "%4d/%-4d".
void status_show_line_counter(console_screen& screen, int line, int total);
// (62,10): "%4d".
void status_show_line_number(console_screen& screen, int line);
// (45,12): "          WAITING!            ".
void status_show_waiting(console_screen& screen);
// (45,12): a store or report text in its colour, then "#" at (61,12).
void status_show_string_operation(console_screen& screen, int colour, const char* format, int record, int count);
// (5,13): "Detecting" (2), "Checking " (14) or "Reporting" (14).
void status_show_detecting(console_screen& screen);
void status_show_checking(console_screen& screen);
void status_show_reporting(console_screen& screen);
// (25,13): "Comments" in red inside a block comment, else green.
void status_show_comments(console_screen& screen, bool inside_comment);
// (15,13) and (55,13): a search indicator and its erasing.
void status_show_search(console_screen& screen, std::string_view indicator);
void status_erase_search(console_screen& screen);
void status_show_blank_search(console_screen& screen);
void status_erase_blank_search(console_screen& screen);
// (66,13): "Concat #%d" and its erasing.
void status_show_concat(console_screen& screen, int count);
void status_erase_concat(console_screen& screen);
// The restore at the end of a converted file: line label, pattern, WAITING!.
void status_restore_after_file(console_screen& screen, const RunSettings& run_settings);

}  // namespace kaldero
