#include "platform/screen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/screen_render.h"
#include "tests/platform/terminal_harness.h"
#include "tests/support/temp_tree.h"

namespace screen = kaldero::platform::screen;
namespace render = kaldero::platform::screen::render;
using kaldero::testing::capture_stdout;
using kaldero::testing::count_of;
using kaldero::testing::run_on_terminal;
using kaldero::testing::terminal_options;

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen::reset_for_tests();
        unsetenv("KALDERO_SCREEN_DUMP");
    }
    void TearDown() override {
        screen::reset_for_tests();
        unsetenv("KALDERO_SCREEN_DUMP");
    }
};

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
TEST_F(ScreenTest, ScrolledTextsEndAsRowsWrittenAfreshAndLaterWritesWin) {
    screen::forget_scrolled();
    auto row_text = [](int row, int from, int to) {
        std::string text;
        for (int c = from; c <= to; ++c) text += static_cast<char>(screen::at(c, row).ch);
        return text;
    };
    screen::put(1, 15, 0x1F, std::string(8 * 80, '#'));
    screen::scroll_in(3, 15, 75, 8, 0x0E, "first");
    screen::scroll_in(3, 15, 75, 8, 0x8C, "second, cut" + std::string(80, '.'));
    // Rows 15 to 20 blank in attribute 00, the two texts at the bottom, the margins untouched.
    for (int row = 15; row <= 20; ++row) {
        EXPECT_EQ(row_text(row, 3, 77), std::string(75, ' ')) << row;
        EXPECT_EQ(screen::at(3, row).attr, 0x00) << row;
        EXPECT_EQ(row_text(row, 1, 2) + row_text(row, 78, 80), "#####") << row;
    }
    EXPECT_EQ(row_text(21, 3, 8), "first ");
    EXPECT_EQ(screen::at(3, 21).attr, 0x0E);
    EXPECT_EQ(screen::at(8, 21).attr, 0x00);
    EXPECT_EQ(row_text(22, 3, 77), "second, cut" + std::string(64, '.'));
    EXPECT_EQ(screen::at(77, 22).attr, 0x8C);
    EXPECT_EQ(screen::at(78, 22).ch, '#');

    screen::scroll_in(3, 15, 75, 8, 0x0A, "third");
    screen::put(4, 22, 0x07, "XY");  // over the text not yet laid out
    EXPECT_EQ(row_text(20, 3, 7), "first");
    EXPECT_EQ(row_text(22, 3, 7), "tXYrd");
    EXPECT_EQ(screen::at(4, 22).attr, 0x07);
    EXPECT_EQ(screen::at(6, 22).attr, 0x0A);

    screen::scroll_in(3, 15, 75, 8, 0x0A, "fourth");
    screen::clear();
    EXPECT_EQ(row_text(22, 1, 80), std::string(80, ' '));
    EXPECT_EQ(screen::at(3, 22).attr, 0x07);
    const std::string dump = screen::dump();
    EXPECT_EQ(dump.find("fourth"), std::string::npos);
    screen::forget_scrolled();
}

// Two numbers as a counter field might show them, cut or filled with dots to the size.
void numbers_for_test(char* out, std::size_t size, int first, int second) {
    std::string text = std::to_string(first) + "/" + std::to_string(second);
    text.resize(size, '.');
    std::memcpy(out, text.data(), size);
}

// Fields held back end as the same writes made at once, whatever comes between: other fields
// over the same or some of their cells (a field within the cells of a longer one too), the same
// cells written again (the quick way), fields that end at column 80 or the last cell, fields of
// numbers made into text only when laid out, plain writes over them, the window, a clear, and
// looks at the grid and the pen at any moment.
TEST_F(ScreenTest, DeferredFieldsEndAsWritesMadeAtOnce) {
    auto run = [](bool deferred, unsigned seed) {
        screen::reset_for_tests();
        screen::forget_scrolled();
        std::mt19937 rng(seed);
        auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
        std::vector<std::string> seen;
        for (int step = 0; step < 3000; ++step) {
            const int what = pick(0, 99);
            const std::uint8_t attr = static_cast<std::uint8_t>(pick(0, 255));
            std::string text(static_cast<std::size_t>(pick(0, 12)), static_cast<char>('a' + step % 26));
            if (what < 70) {
                // A few fields, as the status screen has, some of them over each other.
                static const int places[][2] = {{5, 13}, {25, 13}, {15, 13}, {62, 10}, {45, 12}, {61, 12},
                                                {19, 8},  {20, 8},  {75, 13}, {3, 16},  {72, 25}};
                const auto& at = places[pick(0, 10)];
                const std::uint8_t pen_attr = static_cast<std::uint8_t>(pick(0, 255));
                // Where the pen of a write made at once goes, and the cursor with it.
                auto pen_behind = [&](std::size_t size) {
                    screen::pen() = screen::console_pen{pen_attr, at[0], at[1]};
                    screen::advance_pen(screen::pen(), size);
                    return screen::pen();
                };
                if (pick(0, 3) == 0) text = std::string(9, static_cast<char>('A' + step % 26));
                if (pick(0, 5) == 0) text = std::string(26, static_cast<char>('a' + step % 26));
                if (pick(0, 2) == 0) {
                    const std::size_t numbers_size = static_cast<std::size_t>(pick(0, 9));
                    const int first = pick(-50, 5000), second = pick(0, 99);
                    text.resize(std::min<std::size_t>(text.size(), 17));
                    if (deferred) {
                        screen::put_deferred_numbers(at[0], at[1], attr, text, numbers_size, numbers_for_test,
                                                     first, second, pen_attr);
                    } else {
                        std::string made(numbers_size, ' ');
                        numbers_for_test(made.data(), numbers_size, first, second);
                        const screen::console_pen behind = pen_behind(text.size() + numbers_size);
                        screen::put_and_place_cursor(at[0], at[1], attr, text + made, behind.column, behind.row);
                    }
                } else if (deferred) {
                    screen::put_deferred(at[0], at[1], attr, text, pen_attr);
                } else {
                    const screen::console_pen behind = pen_behind(text.size());
                    screen::put_and_place_cursor(at[0], at[1], attr, text, behind.column, behind.row);
                }
            } else if (what < 82) {
                screen::put(pick(1, 80), pick(8, 16), attr, text + text + text);
            } else if (what < 92) {
                screen::scroll_in(3, 15, 75, 8, attr, text);
            } else if (what < 93) {
                screen::clear();
            } else if (what < 97) {
                const screen::cell& c = screen::at(pick(1, 80), pick(8, 16));
                const screen::console_pen& pen = screen::pen();
                seen.push_back(std::string(1, static_cast<char>(c.ch)) + static_cast<char>(c.attr) + " pen " +
                               std::to_string(pen.attribute) + " " + std::to_string(pen.column) + "," +
                               std::to_string(pen.row));
            } else {
                seen.push_back(screen::dump());
            }
        }
        seen.push_back(screen::dump());
        screen::forget_scrolled();
        return seen;
    };
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        const std::vector<std::string> held = run(true, seed);
        const std::vector<std::string> at_once = run(false, seed);
        ASSERT_EQ(held.size(), at_once.size());
        for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], at_once[i]) << "seed " << seed << ", look " << i;
    }
}

TEST_F(ScreenTest, PutWrapsPastColumn80AndStopsAtTheLastCell) {
    screen::put(79, 1, 0x1E, "abcd");
    EXPECT_EQ(screen::at(79, 1).ch, 'a');
    EXPECT_EQ(screen::at(80, 1).ch, 'b');
    EXPECT_EQ(screen::at(1, 2).ch, 'c');
    EXPECT_EQ(screen::at(2, 2).ch, 'd');
    EXPECT_EQ(screen::at(2, 2).attr, 0x1E);
    EXPECT_EQ(screen::at(3, 2).ch, ' ');
    EXPECT_EQ(screen::at(3, 2).attr, 0x07);

    screen::put(78, 25, 0x4F, "xyz!!!");
    EXPECT_EQ(screen::at(78, 25).ch, 'x');
    EXPECT_EQ(screen::at(80, 25).ch, 'z');
    EXPECT_EQ(screen::at(80, 25).attr, 0x4F);
    // Nothing scrolled and nothing came round to the top.
    EXPECT_EQ(screen::at(1, 1).ch, ' ');
    EXPECT_EQ(screen::at(79, 1).ch, 'a');
}

TEST_F(ScreenTest, ControlBytesAreStoredAndShownAsGlyphs) {
    const std::string bytes("\x00\x03\r\n\b\t\x1b\x07\x7f", 9);
    screen::put(5, 3, 0x0E, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(screen::at(5 + static_cast<int>(i), 3).ch, static_cast<std::uint8_t>(bytes[i]))
            << "offset " << i;
    }
    EXPECT_EQ(screen::at(1, 4).ch, ' ');  // the LF moved nothing
    std::vector<std::string> lines = split_lines(screen::dump());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "    " + screen::to_utf8(bytes) + std::string(80 - 4 - 9, ' '));
    EXPECT_EQ(lines[2].find('\x1b'), std::string::npos);
}

TEST_F(ScreenTest, ClearAndUnwrittenCellsAreBlanksOf07) {
    EXPECT_EQ(screen::at(1, 1).ch, ' ');
    EXPECT_EQ(screen::at(80, 25).attr, 0x07);
    screen::put(1, 1, 0x9C, std::string(2000, '\xDB'));
    EXPECT_EQ(screen::at(80, 25).ch, 0xDB);
    screen::clear();
    for (int row = 1; row <= screen::rows; ++row) {
        for (int column = 1; column <= screen::columns; ++column) {
            ASSERT_EQ(screen::at(column, row).ch, ' ');
            ASSERT_EQ(screen::at(column, row).attr, 0x07);
        }
    }
}

TEST_F(ScreenTest, PositionsOffTheScreenWriteNothing) {
    struct position {
        int column;
        int row;
    };
    for (position p : {position{0, 5}, position{5, 0}, position{1, 26}, position{-3, -1},
                       position{2001, 1}}) {
        screen::put(p.column, p.row, 0x0F, "XYZ");
    }
    const std::string blank_screen = [] {
        screen::reset_for_tests();
        return screen::dump();
    }();
    EXPECT_EQ(screen::dump(), blank_screen);
    EXPECT_EQ(screen::at(0, 1).ch, ' ');
    EXPECT_EQ(screen::at(81, 1).ch, ' ');
}

// ---------------------------------------------------------------------------------------------
// Glyphs

TEST(Cp437, GlyphsOfChosenBytes) {
    struct sample {
        std::uint8_t byte;
        const char* utf8;
    };
    const sample samples[] = {
        {0x00, " "},       {0x01, "\u263A"}, {0x03, "\u2665"}, {0x07, "\u2022"},
        {0x0A, "\u25D9"},  {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"},
        {0x20, " "},       {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
        {0x80, "\u00C7"},  {0x9E, "\u20A7"}, {0xAE, "\u00AB"}, {0xAF, "\u00BB"},
        {0xB0, "\u2591"},  {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
        {0xCD, "\u2550"},  {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"},
        {0xF9, "\u2219"},  {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const sample& s : samples) {
        EXPECT_EQ(screen::glyph(s.byte), s.utf8) << "byte " << int(s.byte);
    }
    EXPECT_EQ(screen::to_utf8("\xC9\xCD\xBB \x03" "4ok"), "\u2554\u2550\u2557 \u26654ok");
    // Every byte in a text, runs of plain ones among them, as its glyph.
    std::string all;
    std::string glyphs;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        glyphs += screen::glyph(static_cast<std::uint8_t>(b));
    }
    EXPECT_EQ(screen::to_utf8(all), glyphs);
    EXPECT_EQ(screen::to_utf8(all + all.substr(32, 10)), glyphs + all.substr(32, 10));
}

TEST(Cp437, EveryByteIsOneDistinctCharacter) {
    std::vector<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        std::string g(screen::glyph(static_cast<std::uint8_t>(b)));
        ASSERT_EQ(code_points(g), 1u) << "byte " << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(g, std::string(1, static_cast<char>(b)));
        }
        if (b != 0) seen.push_back(g);  // byte 0 shows as the same blank as 0x20
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// ---------------------------------------------------------------------------------------------
// Dump

TEST_F(ScreenTest, DumpHoldsGlyphLinesABlankLineAndUpperCaseHexLines) {
    screen::put(1, 1, 0x1F, "\xC9\xCD");
    screen::put(80, 25, 0xAE, "\xAF");
    std::vector<std::string> lines = split_lines(screen::dump());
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
    EXPECT_EQ(lines[50].substr(156), "07AE");
    std::string untouched;
    for (int i = 0; i < 80; ++i) untouched += "07";
    EXPECT_EQ(lines[30], untouched);
}

TEST_F(ScreenTest, FinishWritesTheDumpFileOnlyWhenAsked) {
    kaldero::testing::temp_tree tree;
    screen::put(3, 2, 0x0C, "end");
    std::string out = capture_stdout([] { screen::finish(); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(tree.exists("SCREEN.TXT"));

    setenv("KALDERO_SCREEN_DUMP", tree.path("SCREEN.TXT").c_str(), 1);
    out = capture_stdout([] {
        screen::start();
        screen::finish();
        screen::finish();  // a second end changes nothing
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(tree.read("SCREEN.TXT"), screen::dump());
}

// ---------------------------------------------------------------------------------------------
// Plain mode

TEST_F(ScreenTest, WithoutTerminalOnlyPlainLinesReachStandardOutput) {
    std::string out = capture_stdout([] {
        screen::start();
        screen::clear();
        screen::put(1, 1, 0x1F, "\xC9\xCD\xBB status");
        screen::show_cursor(true);
        screen::refresh(true);
        screen::plain_line("\x03" "4Converting BBS.C \xAF done");
        screen::plain_line("");
        screen::restore_terminal_from_signal();
        screen::finish();
    });
    EXPECT_FALSE(screen::drawing_to_terminal());
    EXPECT_EQ(out, "\u26654Converting BBS.C \u00BB done\n\n");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(ScreenTest, PlainLinesAreSentWholeAndInOrder) {
    // Far more than one batch, with glyphs that grow in UTF-8: nothing lost, nothing reordered,
    // no line split between batches.
    std::string expected;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        lines.push_back("line " + std::to_string(i) + " \xC9\xCD\xBB " + std::string(i % 50, 'x'));
        expected += screen::to_utf8(lines.back()) + "\n";
    }
    struct ending {
        const char* name;
        void (*end)();
    };
    const ending endings[] = {{"finish", [] { screen::finish(); }},
                              {"forced refresh", [] { screen::refresh(true); }}};
    for (const ending& e : endings) {
        screen::reset_for_tests();
        const std::string out = capture_stdout([&] {
            screen::start();
            for (const std::string& line : lines) screen::plain_line(line);
            e.end();
        });
        EXPECT_EQ(out, expected) << e.name;
    }
    // A line is on its way within a tenth of a second or so, even when no more lines follow it.
    const std::string out = capture_stdout([] {
        screen::reset_for_tests();
        screen::start();
        screen::plain_line("first");
        timespec pause{0, 150 * 1000000L};
        nanosleep(&pause, nullptr);
        screen::plain_line("second");
    });
    EXPECT_EQ(out, "first\nsecond\n");
}

// Opening a file may block on a slow share: the lines shown so far go out first.
TEST_F(ScreenTest, PlainLinesGoOutBeforeAFileIsOpened) {
    long before_open = -1;
    long after_open = -1;
    const auto written = [] {
        struct stat st {};
        return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    capture_stdout([&] {
        screen::start();
        screen::plain_line("first");
        screen::plain_line("second");  // queued: the batch is not due yet
        before_open = written();
        kaldero::platform::file::open("NO_SUCH.FIL", kaldero::platform::open_mode::read);
        after_open = written();
    });
    EXPECT_LT(before_open, 13);
    EXPECT_EQ(after_open, 13);
}

// ---------------------------------------------------------------------------------------------
// The renderer, byte for byte

class RenderTest : public ::testing::Test {
protected:
    render::capabilities caps = render::ansi_capabilities(true);
    render::terminal_view view;
    render::grid want{};
    render::cursor_wish hidden{};

    std::string frame(const render::cursor_wish& cursor) {
        std::string out;
        render::draw(want, cursor, caps, view, out);
        return out;
    }
    std::string frame() { return frame(hidden); }
    void set(int column, int row, std::uint8_t attr, std::string_view bytes) {
        for (char b : bytes) want[row - 1][column++ - 1] = {static_cast<std::uint8_t>(b), attr};
    }
};

TEST_F(RenderTest, FirstFrameClearsAndDrawsEveryCellThenOnlyChangesAreSent) {
    set(1, 1, 0x07, "A");
    std::string first = frame();
    EXPECT_EQ(first.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u) << first;
    EXPECT_EQ(first.find("\x1b[37m\x1b[40mA "), first.find("\x1b[2J") + 4);
    EXPECT_EQ(count_of(first, " "), 80u * 25u - 1u);

    EXPECT_EQ(frame(), "");

    set(10, 5, 0x07, "X");
    EXPECT_EQ(frame(), "\x1b[5;10HX");
    EXPECT_EQ(frame(), "");
}

TEST_F(RenderTest, CursorMovesAreTheCheapest) {
    frame();
    struct step {
        const char* name;
        std::vector<std::pair<int, int>> cells;  // (column, row) given the glyph '#'
        std::string expected;
    };
    const step steps[] = {
        {"a short gap in the same colours is reprinted", {{10, 5}, {13, 5}}, "\x1b[5;10H#  #"},
        {"a long gap takes an address", {{10, 6}, {30, 6}}, "\x1b[6;10H#\x1b[6;30H#"},
        {"the next row's start is CR LF", {{40, 7}, {1, 8}}, "\x1b[7;40H#\r\n#"},
        {"after the last column the position is unknown", {{80, 9}, {1, 10}},
         "\x1b[9;80H#\x1b[10;1H#"},
        {"adjacent cells need no move", {{5, 11}, {6, 11}, {7, 11}}, "\x1b[11;5H###"},
    };
    for (const step& s : steps) {
        for (auto [column, row] : s.cells) set(column, row, 0x07, "#");
        EXPECT_EQ(frame(), s.expected) << s.name;
    }
    // A gap whose cells are in other colours is not reprinted: that would need two pen changes.
    set(20, 12, 0x1E, "  ");
    frame();
    set(19, 12, 0x07, "#");
    set(22, 12, 0x07, "#");
    EXPECT_EQ(frame(), "\x1b[12;19H\x1b[37m\x1b[40m#\x1b[12;22H#");
}

TEST_F(RenderTest, AttributesChangeMinimally) {
    frame();
    struct step {
        std::uint8_t attr;
        std::string expected_pen;
    };
    // Each step writes one cell right after the previous one, so no cursor move is needed.
    const step steps[] = {
        {0x1F, "\x1b[97m\x1b[44m"},  // bright white on blue
        {0x1F, ""},                  // same attribute: nothing
        {0x1E, "\x1b[93m"},          // only the foreground changes
        {0x14, "\x1b[31m"},          // PC 4 is red
        {0x13, "\x1b[36m"},          // PC 3 is cyan
        {0x16, "\x1b[33m"},          // PC 6 is brown
        {0x41, "\x1b[34m\x1b[41m"},  // blue on red
        {0xC1, "\x1b[5m"},           // blink is added on top
        {0x41, "\x1b[0m\x1b[34m\x1b[41m"},  // blink off needs a reset and the colours again
        {0x07, "\x1b[37m\x1b[40m"},
    };
    std::string expected = "\x1b[3;1H";
    int column = 1;
    for (const step& s : steps) {
        set(column++, 3, s.attr, "o");
        expected += s.expected_pen + "o";
    }
    EXPECT_EQ(frame(), expected);
}

TEST_F(RenderTest, EightColourTerminalsShowBrightAsBold) {
    for (int i = 8; i < 16; ++i) caps.foreground[i].clear();
    frame();
    set(1, 2, 0x0E, "a");  // yellow: bold brown
    set(2, 2, 0x06, "b");  // brown: bold must go
    set(3, 2, 0x0B, "c");  // light cyan
    EXPECT_EQ(frame(), "\x1b[2;1H\x1b[1m\x1b[33ma\x1b[0m\x1b[33m\x1b[40mb\x1b[1m\x1b[36mc");
}

TEST_F(RenderTest, WithoutColourNoAttributeIsEverSent) {
    caps = render::ansi_capabilities(false);
    set(1, 1, 0x9E, "blinking");
    set(1, 2, 0x1F, "blue");
    std::string first = frame();
    EXPECT_EQ(count_of(first, "\x1b[0m"), 1u);  // the reset before clearing, once
    EXPECT_EQ(first.find("m", first.find("\x1b[2J")), std::string::npos);
    set(1, 3, 0x4F, "red");
    EXPECT_EQ(frame(), "\x1b[3;1Hred");
}

TEST_F(RenderTest, VisibleCursorIsPlacedAfterDrawing) {
    render::cursor_wish at_prompt{12, 20, true};
    std::string first = frame(at_prompt);
    EXPECT_TRUE(first.ends_with("\x1b[20;12H\x1b[?25h")) << first;
    EXPECT_EQ(frame(at_prompt), "");
    set(1, 1, 0x07, "Z");
    EXPECT_EQ(frame(at_prompt), "\x1b[?25l\x1b[1;1HZ\x1b[20;12H\x1b[?25h");
    EXPECT_EQ(frame(hidden), "\x1b[?25l");
}

// ---------------------------------------------------------------------------------------------
// A real terminal

std::string between_last(const std::string& s, std::string_view after) {
    std::size_t at = s.rfind(after);
    return at == std::string::npos ? std::string() : s.substr(at + after.size());
}

void sleep_ms(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

// A terminal screen started afresh, with one text drawn on row 1.
void start_with_a_frame(const char* text, std::uint8_t attr) {
    screen::reset_for_tests();
    screen::start();
    screen::put(1, 1, attr, text);
    screen::refresh(true);
}

// What xterm's description makes of the give-back: attributes reset, cursor shown, row 24.
// Attributes reset, cursor shown, and a line feed from column 1 of row 25: the line below it.
const std::string xterm_give_back = "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[25;1H\n";

TEST(ScreenTerminal, ModeFollowsStandardOutputTermAndSize) {
    struct setting {
        const char* name;
        terminal_options options;
        bool terminal;
        bool note;
    };
    const setting settings[] = {
        {"xterm 80x25", {80, 25, "xterm"}, true, false},
        {"large", {132, 50, "xterm-256color"}, true, false},
        {"unknown TERM falls back to ANSI", {80, 25, "no-such-terminal"}, true, false},
        {"dumb", {80, 25, "dumb"}, false, false},
        {"no TERM", {80, 25, nullptr}, false, false},
        {"too narrow", {79, 25, "xterm"}, false, true},
        {"too short", {80, 24, "xterm"}, false, true},
    };
    for (const setting& s : settings) {
        auto run = run_on_terminal(s.options, [] {
            screen::reset_for_tests();
            screen::start();
            screen::start();  // decided once
            screen::put(1, 1, 0x1F, "\xC9 top");
            screen::plain_line("plain \x03");
            screen::finish();
            return screen::drawing_to_terminal() ? 1 : 0;
        });
        EXPECT_EQ(run.exit_code, s.terminal ? 1 : 0) << s.name;
        if (s.terminal) {
            EXPECT_NE(run.drawn.find("\u2554 top"), std::string::npos) << s.name;
            EXPECT_EQ(run.drawn.find("plain"), std::string::npos) << s.name;
        } else {
            EXPECT_EQ(run.drawn, "plain \u2665\n") << s.name;
        }
        EXPECT_EQ(run.errors, s.note ? "kaldero: terminal smaller than 80x25, writing plain lines\n"
                                     : "")
            << s.name;
    }
}

TEST(ScreenTerminal, EveryWayOutGivesTheTerminalBack) {
    using way = void (*)();
    const std::pair<const char*, way> ways[] = {
        {"finish", [] { screen::finish(); }},
        {"finish twice", [] { screen::finish(); screen::finish(); }},
        {"signal", [] {
             screen::refresh(true);
             screen::restore_terminal_from_signal();
         }},
    };
    for (auto [name, leave] : ways) {
        auto run = run_on_terminal({}, [leave] {
            screen::reset_for_tests();
            screen::start();
            screen::put(30, 10, 0x0E, "\xCD\xCD last words");
            leave();
            return 0;
        });
        EXPECT_EQ(count_of(run.drawn, "\u2550\u2550 last words"), 1u) << name;
        EXPECT_EQ(count_of(run.drawn, "\x1b[2J"), 1u) << name;  // never cleared at the end
        EXPECT_NE(run.drawn.find("\x1b[?25l"), std::string::npos) << name;
        std::string tail = between_last(run.drawn, "last words");
        EXPECT_NE(tail.find("\x1b(B\x1b[m"), std::string::npos) << name << ": attributes reset";
        EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << name << ": cursor shown";
        EXPECT_TRUE(run.drawn.ends_with("\x1b[25;1H\n")) << name << ": below the grid";
        EXPECT_EQ(count_of(run.drawn, "\n"), 1u) << name << ": moved down once";
    }
}

TEST(ScreenTerminal, ColoursFollowTheTerminalDescription) {
    struct setting {
        terminal_options options;
        std::string yellow_on_blue;
    };
    const setting settings[] = {
        {{80, 25, "xterm-256color"}, "\x1b[93m\x1b[44m*"},
        {{80, 25, "xterm"}, "\x1b[1m\x1b[33m\x1b[44m*"},
    };
    for (const setting& s : settings) {
        auto run = run_on_terminal(s.options, [] {
            screen::reset_for_tests();
            screen::start();
            screen::put(40, 12, 0x1E, "*");
            screen::finish();
            return 0;
        });
        EXPECT_NE(run.drawn.find(s.yellow_on_blue), std::string::npos) << s.options.term;
    }
}

TEST(ScreenTerminal, NoColorDrawsTextOnly) {
    terminal_options options;
    options.no_colour = true;
    auto run = run_on_terminal(options, [] {
        screen::reset_for_tests();
        screen::start();
        screen::put(1, 1, 0x9E, "blinking yellow");
        screen::put(1, 2, 0x1F, "white on blue");
        screen::finish();
        return 0;
    });
    ASSERT_NE(run.drawn.find("white on blue"), std::string::npos);
    // The only attribute sequences are resets.
    for (std::size_t at = run.drawn.find("\x1b["); at != std::string::npos;
         at = run.drawn.find("\x1b[", at + 2)) {
        std::size_t end = run.drawn.find_first_not_of("0123456789;?", at + 2);
        ASSERT_NE(end, std::string::npos);
        if (run.drawn[end] == 'm') {
            EXPECT_EQ(run.drawn.substr(at, end - at + 1), "\x1b[m");
        }
    }
}

TEST(ScreenTerminal, ResizeRedrawsTheWholeScreen) {
    for (bool resize : {false, true}) {
        auto run = run_on_terminal({}, [resize] {
            screen::reset_for_tests();
            screen::start();
            screen::put(5, 5, 0x07, "\xCE");
            screen::refresh(true);
            // Sent to the process, as the terminal sends it; redrawn without another write.
            if (resize) kill(getpid(), SIGWINCH);
            sleep_ms(200);
            screen::finish();
            return 0;
        });
        EXPECT_EQ(count_of(run.drawn, "\x1b[2J"), resize ? 2u : 1u);
        EXPECT_EQ(count_of(run.drawn, "\u256C"), resize ? 2u : 1u);
    }
}

TEST(ScreenTerminal, DrawingIsLimitedToAboutThirtyFramesASecond) {
    auto run = run_on_terminal({}, [] {
        screen::reset_for_tests();
        screen::start();
        screen::refresh(true);
        timespec begin{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        for (int i = 0; i < 20000; ++i) screen::put(40, 12, 0x07, i % 2 ? "\xCE" : "\xC5");
        clock_gettime(CLOCK_MONOTONIC, &end);
        long long ms = (end.tv_sec - begin.tv_sec) * 1000LL + (end.tv_nsec - begin.tv_nsec) / 1000000;
        screen::finish();
        // Frames the time allowed: one per 33 ms, the forced last one, and clock granularity.
        long long allowed = ms / 33 + 3;
        return static_cast<int>(allowed > 250 ? 250 : allowed);
    });
    ASSERT_GT(run.exit_code, 0);
    const std::size_t frames = count_of(run.drawn, "\u256C") + count_of(run.drawn, "\u253C");
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, static_cast<std::size_t>(run.exit_code));
}

TEST(ScreenTerminal, AFrameTheLimitHeldBackIsDrawnWithoutAnotherWrite) {
    auto run = run_on_terminal({}, [] {
        start_with_a_frame("first", 0x07);
        screen::put(1, 2, 0x07, "held back");  // within a thirtieth of a second of the frame
        sleep_ms(300);                          // a read on a slow disk: no screen call at all
        _exit(0);                               // only what was drawn meanwhile is on the terminal
        return 0;
    });
    EXPECT_NE(run.drawn.find("first"), std::string::npos);
    EXPECT_NE(run.drawn.find("held back"), std::string::npos);
}

TEST(ScreenTerminal, CtrlZHandsTheTerminalBackAndTheContinueDrawsItAllAgain) {
    auto run = run_on_terminal({}, [] {
        start_with_a_frame("frame", 0x1E);
        const pid_t self = getpid();
        if (fork() == 0) {
            sleep_ms(200);
            kill(self, SIGCONT);  // fg
            _exit(0);
        }
        kill(self, SIGTSTP);  // Ctrl-Z
        sleep_ms(500);        // stopped, continued, and drawn again without a write of ours
        screen::finish();
        return 0;
    });
    ASSERT_EQ(run.exit_code, 0);
    // Given back before the stop and at the end, as at exit.
    EXPECT_EQ(count_of(run.drawn, xterm_give_back), 2u);
    const std::size_t stop = run.drawn.find(xterm_give_back);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_EQ(count_of(run.drawn.substr(0, stop), "frame"), 1u);
    // After the continue: cursor hidden again, the terminal cleared, every cell drawn.
    const std::string resumed = run.drawn.substr(stop + xterm_give_back.size());
    const std::size_t hidden = resumed.find("\x1b[?25l");
    const std::size_t cleared = resumed.find("\x1b[2J");
    const std::size_t drawn = resumed.find("\x1b[1m\x1b[33m\x1b[44mframe");
    EXPECT_NE(hidden, std::string::npos);
    EXPECT_LT(hidden, cleared);
    EXPECT_NE(cleared, std::string::npos);
    EXPECT_LT(cleared, drawn);
    EXPECT_NE(drawn, std::string::npos);
}

// Two ways to give the terminal back from a signal handler: at once, wherever the process is
// (an abnormal end), after which drawing starts afresh; or by the drawing side, never in the
// middle of a frame (a second stop signal), after which nothing is drawn any more.
TEST(ScreenTerminal, AfterAGiveBackFromASignal) {
    using way = void (*)();
    const std::pair<const char*, way> ways[] = {
        {"at once", [] { screen::restore_terminal_from_signal(); }},
        {"for good", [] { screen::hand_back_from_signal(); }},
    };
    for (auto [name, give_back] : ways) {
        auto run = run_on_terminal({}, [give_back] {
            start_with_a_frame("before", 0x1E);
            give_back();
            sleep_ms(200);
            screen::put(1, 2, 0x1E, "after");
            screen::refresh(true);
            return 0;
        });
        EXPECT_EQ(count_of(run.drawn, xterm_give_back), 1u) << name;
        const std::string tail = between_last(run.drawn, xterm_give_back);
        if (std::string(name) == "for good") {
            EXPECT_EQ(tail, "") << name;
            continue;
        }
        // Attributes, cursor and even the screen are unknown after it: all is drawn again.
        EXPECT_NE(tail.find("\x1b[?25l"), std::string::npos);
        EXPECT_NE(tail.find("\x1b[2J"), std::string::npos);
        EXPECT_NE(tail.find("\x1b[1m\x1b[33m\x1b[44mbefore"), std::string::npos);
        EXPECT_NE(tail.find("after"), std::string::npos);
    }
}

}  // namespace
