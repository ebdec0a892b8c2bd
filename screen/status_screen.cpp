#include "screen/status_screen.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "common/dos_text.h"
#include "common/run_settings.h"
#include "screen/console.h"

namespace kaldero {

namespace {

// Field colours and backgrounds of the status screen.
constexpr int yellow = 14;
constexpr int light_green = 10;
constexpr int green = 2;
constexpr int red = 4;
constexpr int light_blue = 9;
constexpr int field_background = 1;
constexpr int indicator_background = 0;

constexpr int indicator_row = 13;
constexpr int search_column = 15;
constexpr int blank_search_column = 55;
constexpr int concat_column = 66;

// "%-Ns" without the cut at a NUL byte: the text whole, blanks behind it up to width.
std::string left_aligned(std::string text, std::size_t width) {
    // A longer text passes through uncut, so a name wider than its field runs on into the columns
    // behind it.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The length of a number as to_chars writes it, sign included.
std::size_t decimal_length(int value) {
    // Subtracting from 0u gives the magnitude even of the smallest int, which plain negation would
    // overflow.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    std::size_t length = value < 0 ? 2 : 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
    }
    return length;
}

// "%4d/%-4d" of two numbers, put together by hand: these are written for every line and every
// stored text, and made into text only when the screen shows them.
std::size_t counter_size(int first, int second) {
    // The casts turn negative numbers into huge ones, so one comparison each admits just 0 to
    // 9999, where the width is 4 + 1 + 4. Others are measured: 12345 and 7 give 5 + 1 + 4 = 10.
    if (static_cast<unsigned>(first) < 10000 && static_cast<unsigned>(second) < 10000) return 9;
    return std::max<std::size_t>(decimal_length(first), 4) + 1 + std::max<std::size_t>(decimal_length(second), 4);
}

// The size must come from counter_size for the same two numbers, as the padding is written without
// a bounds check. 7 and 12 give three blanks, "7/12" and two blanks, nine characters without a
// NUL.
void counter_text(char* out, std::size_t size, int first, int second) {
    char* const end = out + size;
    for (std::size_t pad = decimal_length(first); pad < 4; ++pad) *out++ = ' ';
    out = std::to_chars(out, end, first).ptr;
    *out++ = '/';
    char* const digits = out;
    out = std::to_chars(out, end, second).ptr;
    for (std::size_t pad = static_cast<std::size_t>(out - digits); pad < 4; ++pad) *out++ = ' ';
}

// "%d)      " of a record number.
constexpr std::string_view record_tail = ")      ";

// The unused last parameter gives this the same signature as counter_text, so
// print_field_numbers_at can take either. The caller's size must include record_tail, which is
// copied unchecked: record 42 needs 2 + 7 = 9.
void record_text(char* out, std::size_t size, int record, int) {
    out = std::to_chars(out, out + size, record).ptr;
    std::memcpy(out, record_tail.data(), record_tail.size());
}

}  // namespace

void status_show_reference_pattern(console_screen& screen, const RunSettings& run_settings) {
    if (run_settings.ignore_case)
        print_at(screen, yellow, field_background, 6, 8, "GET_STRINGX(%d,XXXX)                ",
                 run_settings.strfile_number);
    else
        print_at(screen, yellow, field_background, 6, 8, "get_stringx(%d,XXXX)                ",
                 run_settings.strfile_number);
}

void status_show_record(console_screen& screen, int record) {
    // ",%d)      " by hand, as the counters.
    print_field_numbers_at(screen, yellow, field_background, 19, 8, ",", decimal_length(record) + record_tail.size(),
                           record_text, record, 0);
}

void status_show_file_label(console_screen& screen) {
    print_text_at(screen, yellow, field_background, 6, 10, "Processing C File  :               ");
}

void status_show_checking_dates(console_screen& screen, std::string_view name) {
    print_text_at(screen, yellow, field_background, 6, 10,
                  "Checking Dates for : " + left_aligned(to_upper_ascii(std::string(name)), 12));
}

void status_show_file_name(console_screen& screen, std::string_view name) {
    print_text_at(screen, yellow, field_background, 27, 10, left_aligned(to_upper_ascii(std::string(name)), 12));
}

void status_show_line_label(console_screen& screen) {
    print_text_at(screen, light_green, field_background, 45, 10, "Reading Line                  ");
    print_text_at(screen, yellow, field_background, 61, 10, "#");
}

void status_show_line_counter(console_screen& screen, int line, int total) {
    print_field_numbers_at(screen, light_green, field_background, 62, 10, {}, counter_size(line, total), counter_text,
                           line, total);
}

void status_show_line_number(console_screen& screen, int line) {
    print_at(screen, light_green, field_background, 62, 10, "%4d", line);
}

void status_show_waiting(console_screen& screen) {
    print_text_at(screen, yellow, field_background, 45, 12, "          WAITING!            ");
}

void status_show_string_operation(console_screen& screen, int colour, const char* format, int record, int count) {
    // The caller's format is one of the fixed store texts; it is never a text read from a file.
    // They are all a label and "%4d/%-4d", which is put together by hand.
    const std::string_view shape(format);
    constexpr std::string_view counter = "%4d/%-4d";
    const std::string_view label = shape.substr(0, shape.size() - std::min(shape.size(), counter.size()));
    if (shape.ends_with(counter) && label.find('%') == std::string_view::npos) {
        print_field_numbers_at(screen, colour, field_background, 45, 12, label, counter_size(record, count),
                               counter_text, record, count);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        print_field_format_at(screen, colour, field_background, 45, 12, format, record, count);
#pragma GCC diagnostic pop
    }
    print_field_at(screen, yellow, field_background, 61, 12, "#");
}

void status_show_detecting(console_screen& screen) {
    print_field_at(screen, green, indicator_background, 5, indicator_row, "Detecting");
}

void status_show_checking(console_screen& screen) {
    print_field_at(screen, yellow, indicator_background, 5, indicator_row, "Checking ");
}

void status_show_reporting(console_screen& screen) {
    print_text_at(screen, yellow, indicator_background, 5, indicator_row, "Reporting");
}

void status_show_comments(console_screen& screen, bool inside_comment) {
    print_field_at(screen, inside_comment ? red : green, indicator_background, 25, indicator_row,
                   "Comments");
}

void status_show_search(console_screen& screen, std::string_view indicator) {
    print_field_at(screen, yellow, indicator_background, search_column, indicator_row, indicator);
}

void status_erase_search(console_screen& screen) {
    print_field_at(screen, yellow, indicator_background, search_column, indicator_row, "         ");
}

void status_show_blank_search(console_screen& screen) {
    print_field_at(screen, yellow, indicator_background, blank_search_column, indicator_row, "Loc MT STR");
}

void status_erase_blank_search(console_screen& screen) {
    print_field_at(screen, yellow, indicator_background, blank_search_column, indicator_row, "          ");
}

void status_show_concat(console_screen& screen, int count) {
    print_field_format_at(screen, yellow, indicator_background, concat_column, indicator_row, "Concat #%d", count);
}

void status_erase_concat(console_screen& screen) {
    print_field_at(screen, yellow, indicator_background, concat_column, indicator_row, "          ");
}

void status_write_fixed_fields(console_screen& screen, const RunSettings& run_settings, const RunPlan& run_plan) {
    status_show_reference_pattern(screen, run_settings);
    print_text_at(screen, yellow, field_background, 45, 8,
                  "Operational Mode: " + left_aligned(run_plan.mode_label, 12));
    status_show_file_label(screen);
    status_show_line_label(screen);
    print_text_at(screen, yellow, field_background, 6, 12,
                  "Processing STR File: " + left_aligned(run_settings.strfile_name, 14));
    status_show_waiting(screen);
    draw_box(screen, light_blue, 2, 78, 14, 23, 1);
}

void status_write_indicators(console_screen& screen, const RunSettings& run_settings) {
    status_show_comments(screen, false);
    if (run_settings.report_mode) return;
    if (run_settings.ignore_case)
        print_text_at(screen, red, indicator_background, 35, indicator_row, "Ign Case");
    else
        print_text_at(screen, green, indicator_background, 35, indicator_row, "Chk Case");
    if (run_settings.ignore_colors)
        print_text_at(screen, red, indicator_background, 45, indicator_row, "Ign Color");
    else
        print_text_at(screen, green, indicator_background, 45, indicator_row, "Chk Color");
}

void status_restore_after_file(console_screen& screen, const RunSettings& run_settings) {
    status_show_line_label(screen);
    status_show_reference_pattern(screen, run_settings);
    status_show_waiting(screen);
}

}  // namespace kaldero
