/*
 * Tests the text-mode drawing functions, and the beep, by calling them and reading back
 * characters, attribute bytes, the pen or the recorded tones. Cells are addressed as (column,
 * row), counted from 1. The pen carries over from one call to the next, so several tests depend on
 * the order of their writes. An attribute byte holds the foreground in bits 0 to 3, the background
 * in bits 4 to 6 and blink in bit 7.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/speaker.h"
#include "tests/screen/screen_cells.h"

namespace kaldero {
namespace {

using testing::cells_attributes;
using testing::cells_text;
using testing::renew;
using testing::fill_cells;
using testing::same_attribute;

class ConsoleTest : public ::testing::Test {
protected:
    console_screen screen;
};

TEST_F(ConsoleTest, PrintAtColoursTheTextThenLeavesForegroundOnBlack) {
    struct Case {
        int foreground, background;
        std::uint8_t written, afterwards;
    };
    // The written byte is the foreground plus (background & 7) << 4, with blink as 128 in the
    // foreground: 132 on 1 gives 0x84 + 0x10 = 0x94. Afterwards the background bits are zero
    // again, leaving 0x84.
    const Case cases[] = {
        {14, 1, 0x1E, 0x0E},   // a status field
        {132, 1, 0x94, 0x84},  // blinking red on blue, blink kept afterwards
        {7, 9, 0x17, 0x07},    // only the low three bits of the background count
        {0, 0, 0x00, 0x00},    // the window's blanking
        {15, 7, 0x7F, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.foreground * 100 + c.background);
        print_at(screen, c.foreground, c.background, 10, 5, "%s", "ab");
        EXPECT_EQ(screen.at(10, 5).attr, c.written);
        EXPECT_EQ(screen.at(11, 5).attr, c.written);
        EXPECT_EQ(screen.pen().attribute, c.afterwards);
    }
}

TEST_F(ConsoleTest, WriteWithoutColoursAfterBlinkingRedBlinksRedOnBlack) {
    print_at(screen, 132, 1, 1, 1, "x");
    console_move_cursor(screen, 5, 5);
    console_write(screen, "y");
    EXPECT_EQ(screen.at(5, 5).ch, 'y');
    EXPECT_EQ(screen.at(5, 5).attr, 0x84);
}

TEST_F(ConsoleTest, ForegroundAndBackgroundEachKeepTheOtherBits) {
    console_set_background(screen, 1);
    console_set_foreground(screen, 132);
    EXPECT_EQ(screen.pen().attribute, 0x94);
    // Swaps bits 4 to 6 alone: 0x94 becomes 0x80 + 0x20 + 0x04 = 0xA4. The foreground call after
    // it replaces bits 0 to 3 and bit 7 together, which gives 0x23.
    console_set_background(screen, 2);
    EXPECT_EQ(screen.pen().attribute, 0xA4);  // blink and colour stay
    console_set_foreground(screen, 3);
    EXPECT_EQ(screen.pen().attribute, 0x23);  // blink goes with the foreground
}

TEST_F(ConsoleTest, FormattedTextIsWrittenLiterally) {
    // Twelve cells from column 27 end at 38, so the markers at 26 and 39 must survive the padded
    // write.
    fill_cells(screen, 20, 45, 10, 10, 'X');
    print_at(screen, 14, 1, 27, 10, "%-12s", "AB%d.");  // a file name holding a percent sign
    EXPECT_EQ(cells_text(screen, 27, 10, 12), "AB%d.       ");
    EXPECT_EQ(screen.at(26, 10).ch, 'X');
    EXPECT_EQ(screen.at(39, 10).ch, 'X');

    print_text_at(screen, 2, 0, 1, 3, "100%s %d");
    EXPECT_EQ(cells_text(screen, 1, 3, 8), "100%s %d");
}

TEST_F(ConsoleTest, LongTextIsWrittenWholeAndWrapsToTheNextRow) {
    const std::string name(100, 'n');
    // The width 14 is a minimum, so the long name isn't cut. 75 of the 121 characters fill columns
    // 6 to 80 of row 12 and the other 46 go on in row 13.
    print_at(screen, 14, 1, 6, 12, "Processing STR File: %-14s", name.c_str());
    // 21 label characters and 100 name characters from column 6: up to column 46 of row 13.
    EXPECT_EQ(cells_text(screen, 6, 12, 121), "Processing STR File: " + name);
    EXPECT_EQ(screen.at(46, 13).ch, 'n');
    EXPECT_EQ(screen.at(47, 13).ch, ' ');
    EXPECT_EQ(screen.at(46, 13).attr, 0x1E);

    // The cursor stands behind the text.
    console_write(screen, "!");
    EXPECT_EQ(screen.at(47, 13).ch, '!');
}

TEST_F(ConsoleTest, CursorAdvancesBehindEachWrite) {
    // Three cells are left in this row: c lands in column 80, and d must find the cursor already
    // at (1,3).
    console_move_cursor(screen, 78, 2);
    console_write(screen, "abc");
    console_write(screen, "d");
    EXPECT_EQ(cells_text(screen, 78, 2, 4), "abcd");
    EXPECT_EQ(screen.at(80, 2).ch, 'c');
    EXPECT_EQ(screen.at(1, 3).ch, 'd');
    console_write(screen, "e");
    EXPECT_EQ(screen.at(2, 3).ch, 'e');
}

TEST_F(ConsoleTest, BoxDrawsCornersAndEdgesAndLeavesTheInside) {
    fill_cells(screen, 1, 8, 1, 6, 'I');
    // Colour 3, columns 2 to 7, rows 2 to 5, style 2. The markers carry 0x07, so that attribute at
    // (3,3) shows the inside wasn't repainted.
    draw_box(screen, 3, 2, 7, 2, 5, 2);
    const std::string top = "\xC9\xCD\xCD\xCD\xCD\xBB";
    const std::string middle = "\xBAIIII\xBA";
    const std::string bottom = "\xC8\xCD\xCD\xCD\xCD\xBC";
    EXPECT_EQ(cells_text(screen, 2, 2, 6), top);
    EXPECT_EQ(cells_text(screen, 2, 3, 6), middle);
    EXPECT_EQ(cells_text(screen, 2, 4, 6), middle);
    EXPECT_EQ(cells_text(screen, 2, 5, 6), bottom);
    EXPECT_EQ(cells_text(screen, 1, 1, 8), "IIIIIIII");
    EXPECT_EQ(cells_text(screen, 1, 6, 8), "IIIIIIII");
    EXPECT_EQ(cells_attributes(screen, 2, 2, 6), same_attribute(0x03, 6));
    EXPECT_EQ(screen.at(3, 3).attr, 0x07);
}

// Where two parts of a box share a cell, the later one shows, so these cases pin the drawing
// order. With left and right both 10, BF covers DA and D9 covers C0.
TEST_F(ConsoleTest, DegenerateBoxesShowTheGlyphsDrawnLast) {
    struct Case {
        const char* what;
        int left, right, top, bottom;
        std::vector<std::string> rows;  // from (8,4), five columns wide
    };
    // Single line: DA BF C0 D9, vertical B3, horizontal C4. '.' cells are untouched.
    const Case cases[] = {
        {"left equals right: right corners win", 10, 10, 5, 7,
         {".....", "..\xBF..", "..\xB3..", "..\xD9..", "....."}},
        {"top equals bottom: bottom corners win", 9, 11, 5, 5,
         {".....", ".\xC0\xC4\xD9.", ".....", ".....", "....."}},
        {"one cell: bottom-right wins", 10, 10, 5, 5,
         {".....", "..\xD9..", ".....", ".....", "....."}},
        {"right is left + 1: no horizontal cells", 9, 10, 5, 7,
         {".....", ".\xDA\xBF..", ".\xB3\xB3..", ".\xC0\xD9..", "....."}},
        {"bottom is top + 1: no vertical cells", 9, 11, 5, 6,
         {".....", ".\xDA\xC4\xBF.", ".\xC0\xC4\xD9.", ".....", "....."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew(screen);
        fill_cells(screen, 8, 12, 4, 8, '.');
        draw_box(screen, 14, c.left, c.right, c.top, c.bottom, 1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(cells_text(screen, 8, 4 + i, 5), c.rows[i]) << "row " << 4 + i;
    }
}

TEST_F(ConsoleTest, BoxStyleIsClampedAndDrawnLiterally) {
    struct Case {
        int style;
        std::string top_row, side;  // a 4x3 box: its top row and its left edge's middle cell
    };
    // Styles run from 1 to 40: 0 and -1 draw as 1, 41 and 32767 as 40. Style 36 is made of percent
    // signs, which a format would swallow.
    const Case cases[] = {
        {0, "\xDA\xC4\xC4\xBF", "\xB3"},  {-1, "\xDA\xC4\xC4\xBF", "\xB3"},
        {1, "\xDA\xC4\xC4\xBF", "\xB3"},  {40, "'``'", "`"},
        {41, "'``'", "`"},                {32767, "'``'", "`"},
        {36, "%%%%", "%"},                {37, "%::%", ":"},
        {10, "+--+", "|"},                {32, "$\x9B\x9B$", "\x9B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        renew(screen);
        draw_box(screen, 7, 1, 4, 1, 3, c.style);
        EXPECT_EQ(cells_text(screen, 1, 1, 4), c.top_row);
        EXPECT_EQ(cells_text(screen, 1, 2, 1), c.side);
        EXPECT_EQ(cells_text(screen, 4, 2, 1), c.side);
    }
}

TEST_F(ConsoleTest, BeepPlaysHighLowHighLow) {
    // The recorded tones live outside the fixture, so earlier ones are dropped before the exact
    // list is compared.
    platform::speaker::clear_recorded();
    beep();
    EXPECT_EQ(platform::speaker::recorded_tones(), (std::vector<int>{1500, 1000, 1500, 1000}));
}

TEST_F(ConsoleTest, ClearBlanksTheWholeGrid) {
    // 2000 characters make 25 rows of 80, and the write leaves the pen at 0x84. The blanks must
    // still get 0x07, so clearing can't take its colour from the pen.
    print_at(screen, 132, 1, 1, 1, "%s", std::string(2000, 'x').c_str());
    console_clear(screen);
    for (int row = 1; row <= console_screen::rows; ++row) {
        EXPECT_EQ(cells_text(screen, 1, row, 80), std::string(80, ' '));
        EXPECT_EQ(cells_attributes(screen, 1, row, 80), same_attribute(0x07, 80));
    }
}

}  // namespace
}  // namespace kaldero
