// The screen's grid: writes, the fields held back, the message window, the dump, and the screen
// without a terminal.
#include "screen/console_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/terminal.h"
#include "tests/platform/terminal_harness.h"
#include "tests/support/host.h"
#include "tests/support/temp_tree.h"

namespace kaldero {
namespace {

using testing::capture_stdout;

// Exercises the 80 by 25 grid of characters and attributes through its writing calls and reads the
// result back by cell, by pen or as a dump. Some writes are held back until somebody looks, so
// where a test looks is part of what it checks: an extra look between two writes can change the
// path being tested. The randomised test plays one sequence of steps twice, with held and with
// immediate writes, and compares what each look saw. Terminal state and the dump variable belong
// to the process, so they are reset on both sides of each test.
class ConsoleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::terminal::reset_for_tests();
        testing::set_env("KALDERO_SCREEN_DUMP", std::nullopt);
    }
    void TearDown() override {
        platform::terminal::reset_for_tests();
        testing::set_env("KALDERO_SCREEN_DUMP", std::nullopt);
    }
    console_screen screen;
};

// Each line feed closes one line, so "a\n\nb\n" gives "a", "" and "b". The check on begin fails
// when text is left after the last line feed; that rest is not returned.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, nl - begin));
        begin = nl + 1;
    }
    EXPECT_EQ(begin, text.size()) << "text does not end with a line end";
    return lines;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a box glyph of three bytes
// counts once. This lets a dump line be measured in screen columns.
std::size_t code_points(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}


// ---------------------------------------------------------------------------------------------
// The grid

// The message window's rows, laid out only when looked at, end as writing every row at each
// text would leave them; a later write to its cells wins, and a clear blanks them for good.
TEST_F(ConsoleScreenTest, ScrolledTextsEndAsRowsWrittenAfreshAndLaterWritesWin) {
    screen.forget_scrolled();
    // Columns are counted from 1 and both ends are included. The text is read through at(), so
    // calling this is itself a look at the grid.
    auto row_text = [&](int row, int from, int to) {
        std::string text;
        for (int c = from; c <= to; ++c) text += static_cast<char>(screen.at(c, row).ch);
        return text;
    };
    // 640 characters from column 1 of row 15 fill rows 15 to 22 completely. The '#' shows through
    // wherever the window leaves a cell alone, which is how the margins in columns 1, 2 and 78 to
    // 80 are checked.
    screen.put(1, 15, 0x1F, std::string(8 * 80, '#'));
    screen.scroll_in(0x0E, "first");
    // 11 characters and 80 dots are more than the 75 columns of the window, so 64 dots remain and
    // column 78 must still hold '#'.
    screen.scroll_in(0x8C, "second, cut" + std::string(80, '.'));
    // Rows 15 to 20 blank in attribute 00, the two texts at the bottom, the margins untouched.
    for (int row = 15; row <= 20; ++row) {
        EXPECT_EQ(row_text(row, 3, 77), std::string(75, ' ')) << row;
        EXPECT_EQ(screen.at(3, row).attr, 0x00) << row;
        EXPECT_EQ(row_text(row, 1, 2) + row_text(row, 78, 80), "#####") << row;
    }
    EXPECT_EQ(row_text(21, 3, 8), "first ");
    EXPECT_EQ(screen.at(3, 21).attr, 0x0E);
    // Only the cells under the text take its attribute; the rest of the row is filled with
    // attribute 00.
    EXPECT_EQ(screen.at(8, 21).attr, 0x00);
    EXPECT_EQ(row_text(22, 3, 77), "second, cut" + std::string(64, '.'));
    EXPECT_EQ(screen.at(77, 22).attr, 0x8C);
    EXPECT_EQ(screen.at(78, 22).ch, '#');

    // No look may come between this text and the put below, or the row would already be laid out
    // and the case of a write over a pending text would be lost.
    screen.scroll_in(0x0A, "third");
    screen.put(4, 22, 0x07, "XY");  // over the text not yet laid out
    EXPECT_EQ(row_text(20, 3, 7), "first");
    // "third" starts in column 3, so XY in columns 4 and 5 replaces "hi" and leaves t, r and d,
    // with 'r' in column 6 still in the text's attribute.
    EXPECT_EQ(row_text(22, 3, 7), "tXYrd");
    EXPECT_EQ(screen.at(4, 22).attr, 0x07);
    EXPECT_EQ(screen.at(6, 22).attr, 0x0A);

    // Cleared before anything looks at it, this text must not come back when the dump lays out the
    // grid, and its cells must have the clear's attribute 07, not the window's 00.
    screen.scroll_in(0x0A, "fourth");
    screen.clear();
    EXPECT_EQ(row_text(22, 1, 80), std::string(80, ' '));
    EXPECT_EQ(screen.at(3, 22).attr, 0x07);
    const std::string dump = screen.dump();
    EXPECT_EQ(dump.find("fourth"), std::string::npos);
    screen.forget_scrolled();
}

// Two numbers as a counter field might show them, cut or filled with dots to the size.
void numbers_for_test(char* out, std::size_t size, int first, int second) {
    std::string text = std::to_string(first) + "/" + std::to_string(second);
    // Exactly size bytes are written and no terminator, so 12 and 34 give "12/34...." for size 9
    // and "12/" for size 3.
    text.resize(size, '.');
    std::memcpy(out, text.data(), size);
}

// Fields held back end as the same writes made at once, whatever comes between: other fields
// over the same or some of their cells (a field within the cells of a longer one too), the same
// cells written again (the quick way), fields that end at column 80 or the last cell, fields of
// numbers made into text only when laid out, plain writes over them, the window, a clear, and
// looks at the grid and the pen at any moment.
TEST_F(ConsoleScreenTest, DeferredFieldsEndAsWritesMadeAtOnce) {
    // Both modes must draw the same random numbers, so each pick stands outside the branches on
    // deferred. A pick added inside one of them would make the two sequences drift apart and the
    // comparison meaningless.
    auto run = [](bool deferred, unsigned seed) {
        console_screen screen;
        std::mt19937 rng(seed);
        auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
        std::vector<std::string> seen;
        for (int step = 0; step < 3000; ++step) {
            const int what = pick(0, 99);
            const std::uint8_t attr = static_cast<std::uint8_t>(pick(0, 255));
            // The letter changes with each step, so cells left over from an older write differ
            // from those of the newer one.
            std::string text(static_cast<std::size_t>(pick(0, 12)), static_cast<char>('a' + step % 26));
            // Out of 100 draws, 70 stand for fields, 12 for plain writes, 10 for window texts, 1
            // for a clear, 4 for a look at one cell and the pen, and 3 for a whole dump. Clears
            // are rare so that held fields have time to pile up.
            if (what < 70) {
                // A few fields, as the status screen has, some of them over each other.
                static const int places[][2] = {{5, 13}, {25, 13}, {15, 13}, {62, 10}, {45, 12}, {61, 12},
                                                {19, 8},  {20, 8},  {75, 13}, {3, 16},  {72, 25}};
                // The upper bound is the last index of the 11 places and has to grow with the
                // table.
                const auto& at = places[pick(0, 10)];
                const std::uint8_t pen_attr = static_cast<std::uint8_t>(pick(0, 255));
                // Where the pen of a write made at once goes, and the cursor with it.
                auto pen_behind = [&](std::size_t size) {
                    // The immediate run works out the expected pen itself: it starts at the field
                    // with pen_attr and moves on by the field's size. The deferred calls are
                    // handed only pen_attr and must arrive at the same pen.
                    screen.pen() = console_pen{pen_attr, at[0], at[1]};
                    advance_pen(screen.pen(), size);
                    return screen.pen();
                };
                // The fixed sizes 9 and 26 make fields fall on exactly the same cells far more
                // often than random sizes would. Nine characters from column 72 of row 25 end at
                // the last cell, and 26 from column 5 reach column 30, over the fields that start
                // at 15 and 25.
                if (pick(0, 3) == 0) text = std::string(9, static_cast<char>('A' + step % 26));
                if (pick(0, 5) == 0) text = std::string(26, static_cast<char>('a' + step % 26));
                if (pick(0, 2) == 0) {
                    const std::size_t numbers_size = static_cast<std::size_t>(pick(0, 9));
                    const int first = pick(-50, 5000), second = pick(0, 99);
                    // With at most 9 cells of numbers behind it, a text of 17 keeps the whole
                    // field within 26 cells.
                    text.resize(std::min<std::size_t>(text.size(), 17));
                    if (deferred) {
                        screen.put_deferred_numbers(at[0], at[1], attr, text, numbers_size, numbers_for_test,
                                                     first, second, pen_attr);
                    } else {
                        // The numbers become text at once here, while the deferred run passes the
                        // function and both values along for later.
                        std::string made(numbers_size, ' ');
                        numbers_for_test(made.data(), numbers_size, first, second);
                        const console_pen behind = pen_behind(text.size() + numbers_size);
                        screen.put_and_place_cursor(at[0], at[1], attr, text + made, behind.column, behind.row);
                    }
                } else if (deferred) {
                    screen.put_deferred(at[0], at[1], attr, text, pen_attr);
                } else {
                    const console_pen behind = pen_behind(text.size());
                    screen.put_and_place_cursor(at[0], at[1], attr, text, behind.column, behind.row);
                }
            } else if (what < 82) {
                screen.put(pick(1, 80), pick(8, 16), attr, text + text + text);
            } else if (what < 92) {
                screen.scroll_in(attr, text);
            } else if (what < 93) {
                screen.clear();
            } else if (what < 97) {
                // These looks cover rows 8 to 16 only, so the field on row 25 is compared through
                // the dumps.
                const console_screen::cell& c = screen.at(pick(1, 80), pick(8, 16));
                const console_pen& pen = screen.pen();
                seen.push_back(std::string(1, static_cast<char>(c.ch)) + static_cast<char>(c.attr) + " pen " +
                               std::to_string(pen.attribute) + " " + std::to_string(pen.column) + "," +
                               std::to_string(pen.row));
            } else {
                seen.push_back(screen.dump());
            }
        }
        seen.push_back(screen.dump());
        return seen;
    };
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        const std::vector<std::string> held = run(true, seed);
        const std::vector<std::string> at_once = run(false, seed);
        ASSERT_EQ(held.size(), at_once.size());
        // Stops at the first difference, since one wrong cell would also spoil later dumps. The
        // index counts looks, not steps.
        for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], at_once[i]) << "seed " << seed << ", look " << i;
    }
}

// "abcd" at column 79 puts two characters on row 1 and two on row 2, while of the six at column 78
// of row 25 only xyz fit and the rest are dropped.
TEST_F(ConsoleScreenTest, PutWrapsPastColumn80AndStopsAtTheLastCell) {
    screen.put(79, 1, 0x1E, "abcd");
    EXPECT_EQ(screen.at(79, 1).ch, 'a');
    EXPECT_EQ(screen.at(80, 1).ch, 'b');
    EXPECT_EQ(screen.at(1, 2).ch, 'c');
    EXPECT_EQ(screen.at(2, 2).ch, 'd');
    EXPECT_EQ(screen.at(2, 2).attr, 0x1E);
    EXPECT_EQ(screen.at(3, 2).ch, ' ');
    EXPECT_EQ(screen.at(3, 2).attr, 0x07);

    screen.put(78, 25, 0x4F, "xyz!!!");
    EXPECT_EQ(screen.at(78, 25).ch, 'x');
    EXPECT_EQ(screen.at(80, 25).ch, 'z');
    EXPECT_EQ(screen.at(80, 25).attr, 0x4F);
    // Nothing scrolled and nothing came round to the top.
    EXPECT_EQ(screen.at(1, 1).ch, ' ');
    EXPECT_EQ(screen.at(79, 1).ch, 'a');
}

TEST_F(ConsoleScreenTest, ControlBytesAreStoredAndShownAsGlyphs) {
    // The explicit length is needed because the first byte is NUL, at which a plain string literal
    // would end.
    const std::string bytes("\x00\x03\r\n\b\t\x1b\x07\x7f", 9);
    screen.put(5, 3, 0x0E, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(screen.at(5 + static_cast<int>(i), 3).ch, static_cast<std::uint8_t>(bytes[i]))
            << "offset " << i;
    }
    EXPECT_EQ(screen.at(1, 4).ch, ' ');  // the LF moved nothing
    std::vector<std::string> lines = split_lines(screen.dump());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "    " + platform::screen::to_utf8(bytes) + std::string(80 - 4 - 9, ' '));
    EXPECT_EQ(lines[2].find('\x1b'), std::string::npos);
}

TEST_F(ConsoleScreenTest, ClearAndUnwrittenCellsAreBlanksOf07) {
    EXPECT_EQ(screen.at(1, 1).ch, ' ');
    EXPECT_EQ(screen.at(80, 25).attr, 0x07);
    // 2000 characters are exactly 80 times 25, so every cell is changed before the clear.
    screen.put(1, 1, 0x9C, std::string(2000, '\xDB'));
    EXPECT_EQ(screen.at(80, 25).ch, 0xDB);
    screen.clear();
    for (int row = 1; row <= console_screen::rows; ++row) {
        for (int column = 1; column <= console_screen::columns; ++column) {
            ASSERT_EQ(screen.at(column, row).ch, ' ');
            ASSERT_EQ(screen.at(column, row).attr, 0x07);
        }
    }
}

TEST_F(ConsoleScreenTest, PositionsOffTheScreenWriteNothing) {
    struct position {
        int column;
        int row;
    };
    // Column 2001 of row 1 would be the first cell after the grid's 2000 if the position were
    // simply counted through; the others lie before the first or below the last row or column.
    for (position p : {position{0, 5}, position{5, 0}, position{1, 26}, position{-3, -1},
                       position{2001, 1}}) {
        screen.put(p.column, p.row, 0x0F, "XYZ");
    }
    const std::string blank_screen = console_screen().dump();
    EXPECT_EQ(screen.dump(), blank_screen);
    EXPECT_EQ(screen.at(0, 1).ch, ' ');
    EXPECT_EQ(screen.at(81, 1).ch, ' ');
}

// ---------------------------------------------------------------------------------------------
// Dump

TEST_F(ConsoleScreenTest, DumpHoldsGlyphLinesABlankLineAndUpperCaseHexLines) {
    screen.put(1, 1, 0x1F, "\xC9\xCD");
    screen.put(80, 25, 0xAE, "\xAF");
    std::vector<std::string> lines = split_lines(screen.dump());
    // 25 glyph lines, one empty line and 25 attribute lines make 51, so the attributes of row r
    // are in lines[25 + r].
    ASSERT_EQ(lines.size(), 51u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(code_points(lines[r]), 80u) << "row " << r + 1;
    EXPECT_EQ(lines[0].substr(0, 6), "\u2554\u2550");
    EXPECT_EQ(lines[24].substr(lines[24].size() - 2), "\u00BB");
    EXPECT_EQ(lines[25], "");
    for (int r = 26; r < 51; ++r) {
        ASSERT_EQ(lines[r].size(), 160u);
        EXPECT_EQ(lines[r].find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    EXPECT_EQ(lines[26].substr(0, 6), "1F1F07");
    // Each cell has two hex digits, so offset 156 is column 79, still 07, followed by AE for
    // column 80.
    EXPECT_EQ(lines[50].substr(156), "07AE");
    std::string untouched;
    for (int i = 0; i < 80; ++i) untouched += "07";
    EXPECT_EQ(lines[30], untouched);
}

TEST_F(ConsoleScreenTest, FinishWritesTheDumpFileOnlyWhenAsked) {
    kaldero::testing::temp_tree tree;
    screen.put(3, 2, 0x0C, "end");
    std::string out = capture_stdout([&] { screen.finish(); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(tree.exists("SCREEN.TXT"));

    testing::set_env("KALDERO_SCREEN_DUMP", tree.path("SCREEN.TXT").string());
    out = capture_stdout([&] {
        screen.start();
        // The file must match a dump taken after both ends, so finishing may not alter the grid.
        screen.finish();
        screen.finish();  // a second end changes nothing
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(tree.read("SCREEN.TXT"), screen.dump());
}

// ---------------------------------------------------------------------------------------------
// Plain mode

TEST_F(ConsoleScreenTest, WithoutTerminalOnlyPlainLinesReachStandardOutput) {
    std::string out = capture_stdout([&] {
        screen.start();
        screen.clear();
        screen.put(1, 1, 0x1F, "\xC9\xCD\xBB status");
        screen.show_cursor(true);
        screen.refresh(true);
        // The literal is split after \x03 because a hex escape takes in all hex digits that
        // follow, here the 4 and the C of "4Converting".
        platform::terminal::plain_line("\x03" "4Converting BBS.C \xAF done");
        platform::terminal::plain_line("");
        // With no terminal in use, even the restore made for a signal must add no escape sequence
        // to the output.
        platform::terminal::restore_terminal_from_signal();
        screen.finish();
    });
    EXPECT_FALSE(screen.drawing_to_terminal());
    EXPECT_EQ(out, "\u26654Converting BBS.C \u00BB done\n\n");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}


}  // namespace
}  // namespace kaldero
