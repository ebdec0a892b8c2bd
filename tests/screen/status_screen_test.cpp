/*
 * Tests the status screen by calling its drawing functions on a grid in memory and comparing text
 * and attributes at fixed columns and rows. Fields are written over whatever stood there before,
 * so their padding and erase widths decide whether old text shows through; this is why many
 * expected texts end in blanks. Run settings and plan sit in the fixture beside the screen and are
 * passed to the functions that need them.
 */
#include "screen/status_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/run_settings.h"
#include "screen/console.h"
#include "tests/screen/screen_cells.h"

namespace kaldero {
namespace {

using testing::cells_attributes;
using testing::cells_text;
using testing::renew;
using testing::same_attribute;

// gtest builds a new fixture for each TEST_F, so settings changed by one test don't reach the
// next. Inside a case loop the same objects live on, and a case has to set what it depends on.
class StatusScreenTest : public ::testing::Test {
protected:
    void SetUp() override { run_plan.mode_label = "Edited Files"; }

    RunSettings run_settings;
    RunPlan run_plan;
    console_screen screen;

    // A field: its text from (column, row) and one attribute under all of it.
    void expect_field(int column, int row, const std::string& text, std::uint8_t attr) {
        // The text must fit in one row: cells_text wraps at the right edge, while cells_attributes
        // just counts columns upwards in the given row.
        const int length = static_cast<int>(text.size());
        EXPECT_EQ(cells_text(screen, column, row, length), text) << "at " << column << "," << row;
        EXPECT_EQ(cells_attributes(screen, column, row, length), same_attribute(attr, length))
            << "at " << column << "," << row;
    }
    // True for a blank in 0x07, the state of a new screen. An erased field doesn't pass, because
    // its blanks carry the field's own attribute, such as 0x0E.
    bool untouched(int column, int row) {
        return screen.at(column, row).ch == ' ' && screen.at(column, row).attr == 0x07;
    }
};

TEST_F(StatusScreenTest, FixedFieldsStandAtTheirPlacesOnBlue) {
    run_settings.strfile_number = 4;
    run_settings.strfile_name = "MODS.STR";
    status_write_fixed_fields(screen, run_settings, run_plan);

    // 35 characters from column 6 end at column 40, so the gap checked below starts at 41.
    expect_field(6, 8, "get_stringx(4,XXXX)                ", 0x1E);
    expect_field(45, 8, "Operational Mode: Edited Files", 0x1E);
    expect_field(6, 10, "Processing C File  :               ", 0x1E);
    expect_field(45, 10, "Reading Line    ", 0x1A);
    expect_field(61, 10, "#", 0x1E);
    expect_field(62, 10, "             ", 0x1A);
    expect_field(6, 12, "Processing STR File: MODS.STR      ", 0x1E);
    expect_field(45, 12, "          WAITING!            ", 0x1E);
    // Black between the fields.
    for (int column = 41; column <= 44; ++column) {
        EXPECT_TRUE(untouched(column, 8));
        EXPECT_TRUE(untouched(column, 12));
    }
    // The message window box in light blue, single line.
    expect_field(2, 14, "\xDA", 0x09);
    expect_field(78, 14, "\xBF", 0x09);
    expect_field(2, 23, "\xC0", 0x09);
    expect_field(78, 23, "\xD9", 0x09);
    expect_field(40, 14, "\xC4", 0x09);
    expect_field(2, 18, "\xB3", 0x09);
    EXPECT_TRUE(untouched(40, 18));
}

TEST_F(StatusScreenTest, ReferencePatternFollowsTheCaseRuleAndTakesTheRecordNumber) {
    struct Case {
        int number, ignore_case, record;
        const char* shown;
    };
    const Case cases[] = {
        {4, 0, 123, "get_stringx(4,123)"},
        {4, 1, 7, "GET_STRINGX(4,7)"},
        // A two-digit N loses its second digit: the record always starts at column 19.
        {12, 0, 5, "get_stringx(1,5)"},
        // Five digits push the closing parenthesis to the right, still inside the blanks.
        {3, 0, 12345, "get_stringx(3,12345)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        renew(screen);
        run_settings.strfile_number = c.number;
        run_settings.ignore_case = c.ignore_case;
        status_show_reference_pattern(screen, run_settings);
        // Writes over the placeholder from the comma on. The 12 characters of get_stringx( fill
        // columns 6 to 17 and one digit takes 18, so the comma stands at 19; for N = 12 it
        // replaces the 2.
        status_show_record(screen, c.record);
        std::string shown = c.shown;
        // Padding to 36 cells makes the comparison fail if a rest of XXXX) stays behind a short
        // record number.
        shown.resize(36, ' ');
        EXPECT_EQ(cells_text(screen, 6, 8, 36), shown);
    }
}

TEST_F(StatusScreenTest, IndicatorsShowTheComparisonRulesOutsideReportMode) {
    struct Case {
        int report_mode, ignore_case, ignore_colors;
        const char* case_text;
        std::uint8_t case_attr;
        const char* color_text;
        std::uint8_t color_attr;
    };
    const Case cases[] = {
        {0, 0, 0, "Chk Case", 0x02, "Chk Color", 0x02},
        {0, 1, 0, "Ign Case", 0x04, "Chk Color", 0x02},
        {0, 0, 1, "Chk Case", 0x02, "Ign Color", 0x04},
        {1, 1, 1, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report_mode * 100 + c.ignore_case * 10 + c.ignore_colors);
        renew(screen);
        run_settings.report_mode = c.report_mode;
        run_settings.ignore_case = c.ignore_case;
        run_settings.ignore_colors = c.ignore_colors;
        status_write_indicators(screen, run_settings);
        expect_field(25, 13, "Comments", 0x02);
        // A null case_text marks report mode: Comments is still drawn, but columns 35 to 53, where
        // the two rule fields would stand, must stay unwritten.
        if (c.case_text) {
            expect_field(35, 13, c.case_text, c.case_attr);
            expect_field(45, 13, c.color_text, c.color_attr);
        } else {
            for (int column = 35; column <= 53; ++column) EXPECT_TRUE(untouched(column, 13));
        }
    }
}

TEST_F(StatusScreenTest, ShortLivedIndicatorsAreErasedWithTheirOwnWidth) {
    struct Case {
        void (*show)(console_screen&);
        void (*erase)(console_screen&);
        int column;
        const char* text;
    };
    const Case cases[] = {
        {[](console_screen& s) { status_show_search(s, "TXT Srch "); }, status_erase_search, 15, "TXT Srch "},
        {[](console_screen& s) { status_show_search(s, "STR Srch "); }, status_erase_search, 15, "STR Srch "},
        {status_show_blank_search, status_erase_blank_search, 55, "Loc MT STR"},
        {[](console_screen& s) { status_show_concat(s, 2); }, status_erase_concat, 66, "Concat #2"},
        {[](console_screen& s) { status_show_concat(s, 10); }, status_erase_concat, 66, "Concat #10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        renew(screen);
        const std::string text = c.text;
        // The erase width belongs to the field, not to the text shown: Concat #2 has 9 characters,
        // yet its erase covers 10, columns 66 to 75, because Concat #10 needs them.
        const int width = c.column == 15 ? 9 : 10;
        c.show(screen);
        expect_field(c.column, 13, text, 0x0E);
        c.erase(screen);
        expect_field(c.column, 13, std::string(static_cast<std::size_t>(width), ' '), 0x0E);
        EXPECT_TRUE(untouched(c.column + width, 13));
        EXPECT_TRUE(untouched(c.column - 1, 13));
    }
}

// The three words share columns 5 to 13 and overwrite one another with no clearing in between.
// Checking therefore has a trailing blank, which makes it 9 characters long like the other two.
TEST_F(StatusScreenTest, LineIndicatorAndCommentsColours) {
    status_show_checking(screen);
    expect_field(5, 13, "Checking ", 0x0E);
    status_show_detecting(screen);
    expect_field(5, 13, "Detecting", 0x02);
    status_show_reporting(screen);
    expect_field(5, 13, "Reporting", 0x0E);
    status_show_comments(screen, true);
    expect_field(25, 13, "Comments", 0x04);
    status_show_comments(screen, false);
    expect_field(25, 13, "Comments", 0x02);
}

TEST_F(StatusScreenTest, StringOperationPutsTheNumberSignInFrontOfTheNumbers) {
    // The label part of the format is 17 characters, columns 45 to 61, and its last blank gives
    // way to the number sign. Colour 10 on blue gives 0x1A, while the sign stays 0x1E.
    status_show_string_operation(screen, 10, "Appending Line   %4d/%-4d", 7, 120);
    expect_field(45, 12, "Appending Line  ", 0x1A);
    expect_field(61, 12, "#", 0x1E);
    expect_field(62, 12, "   7/120 ", 0x1A);
    status_show_string_operation(screen, 4, "Writing Line     %4d/%-4d", 3, 4);
    expect_field(45, 12, "Writing Line    ", 0x14);
    expect_field(62, 12, "   3/4   ", 0x14);
}

TEST_F(StatusScreenTest, CountersPutTogetherByHandAreWhatTheFormatsGive) {
    // snprintf serves as the reference. 9999 and 10000 lie on either side of the four-digit width,
    // and INT_MIN has no positive counterpart in int, so digits can't be had by simply negating
    // it.
    const int values[][2] = {{0, 0}, {7, 120}, {9999, 10000}, {123456, 5}, {-5, -12345},
                             {INT_MIN, INT_MAX}};
    for (const auto& v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Duplicate Line   %4d/%-4d", v[0], v[1]);
        status_show_string_operation(screen, 14, "Duplicate Line   %4d/%-4d", v[0], v[1]);
        // The longest pair needs the wrapping of cells_text: 39 characters from column 45 run past
        // column 80 into row 13.
        std::string shown = cells_text(screen, 45, 12, static_cast<int>(std::strlen(expected)));
        shown[16] = ' ';  // the number sign written behind the label
        expected[16] = ' ';
        EXPECT_EQ(shown, expected) << v[0] << " " << v[1];
        std::snprintf(expected, sizeof expected, "%4d/%-4d", v[0], v[1]);
        status_show_line_counter(screen, v[0], v[1]);
        // Compares just the length of the expected text, since the screen isn't renewed here and
        // digits of an earlier, longer pair may still stand behind it.
        EXPECT_EQ(cells_text(screen, 62, 10, static_cast<int>(std::strlen(expected))), expected);
        std::snprintf(expected, sizeof expected, ",%d)      ", v[0]);
        status_show_record(screen, v[0]);
        EXPECT_EQ(cells_text(screen, 19, 8, static_cast<int>(std::strlen(expected))), expected);
    }
}

TEST_F(StatusScreenTest, FileFieldsAreUpperCasedAndPadded) {
    // The %d turns into %D, so the name is upper-cased as text and not read as a format. Padding
    // to 12 clears the field up to column 38.
    status_show_file_name(screen, "bbs%d.c");
    expect_field(27, 10, "BBS%D.C     ", 0x1E);
    status_show_checking_dates(screen, "xfer.c");
    expect_field(6, 10, "Checking Dates for : XFER.C      ", 0x1E);
    // The file label's blanks clear the name field.
    status_show_file_label(screen);
    expect_field(6, 10, "Processing C File  :               ", 0x1E);
    // A name longer than its field runs on to the right.
    status_show_file_name(screen, "verylongname.c");
    expect_field(27, 10, "VERYLONGNAME.C", 0x1E);
}

TEST_F(StatusScreenTest, EndOfFileRestoresLineLabelPatternAndWaiting) {
    // The settings keep their defaults here, so the expected get_stringx(4, also rests on the
    // default strfile_number and ignore_case.
    status_write_fixed_fields(screen, run_settings, run_plan);
    status_show_record(screen, 321);
    status_show_line_counter(screen, 1234, 5678);
    status_show_string_operation(screen, 14, "Duplicate Line   %4d/%-4d", 321, 400);
    expect_field(62, 10, "1234/5678", 0x1A);

    // Has to undo the three writes above: 13 blanks cover the nine-cell counter, the placeholder
    // replaces record 321, and the 30-cell WAITING! field covers the operation with its numbers.
    status_restore_after_file(screen, run_settings);
    expect_field(45, 10, "Reading Line    ", 0x1A);
    expect_field(61, 10, "#", 0x1E);
    expect_field(62, 10, "             ", 0x1A);
    expect_field(6, 8, "get_stringx(4,XXXX)                ", 0x1E);
    expect_field(45, 12, "          WAITING!            ", 0x1E);

    // The number is right-aligned in four cells, and the blank after it falls on column 66, where
    // a counter such as 1234/5678 has its slash.
    status_show_line_number(screen, 17);
    expect_field(62, 10, "  17 ", 0x1A);
}

}  // namespace
}  // namespace kaldero
