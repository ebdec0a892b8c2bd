#include "platform/screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/terminal_render.h"
#include "tests/platform/terminal_harness.h"

namespace screen = kaldero::platform::screen;
namespace terminal = kaldero::platform::terminal;
namespace render = kaldero::platform::terminal::render;
using kaldero::testing::capture_stdout;
using kaldero::testing::count_of;
using kaldero::testing::grid_source;
#ifndef _WIN32
using kaldero::testing::run_on_terminal;
using kaldero::testing::terminal_options;
#endif

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { terminal::reset_for_tests(); }
    void TearDown() override { terminal::reset_for_tests(); }
};

std::size_t code_points(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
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
        void (*end)(grid_source& shown);
    };
    const ending endings[] = {{"finish", [](grid_source& shown) { shown.finish(); }},
                              {"forced refresh", [](grid_source&) { terminal::refresh(true); }}};
    for (const ending& e : endings) {
        terminal::reset_for_tests();
        const std::string out = capture_stdout([&] {
            grid_source shown;
            shown.start();
            for (const std::string& line : lines) terminal::plain_line(line);
            e.end(shown);
        });
        EXPECT_EQ(out, expected) << e.name;
    }
    // A line is on its way within a tenth of a second or so, even when no more lines follow it.
    const std::string out = capture_stdout([] {
        terminal::reset_for_tests();
        grid_source shown;
        shown.start();
        terminal::plain_line("first");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        terminal::plain_line("second");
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
        grid_source shown;
        shown.start();
        terminal::plain_line("first");
        terminal::plain_line("second");  // queued: the batch is not due yet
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
    render::description caps = render::ansi_description(true);
    render::terminal_view view;
    terminal::grid want{};
    terminal::cursor_wish hidden{};

    std::string frame(const terminal::cursor_wish& cursor) {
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
    caps = render::ansi_description(false);
    set(1, 1, 0x9E, "blinking");
    set(1, 2, 0x1F, "blue");
    std::string first = frame();
    EXPECT_EQ(count_of(first, "\x1b[0m"), 1u);  // the reset before clearing, once
    EXPECT_EQ(first.find("m", first.find("\x1b[2J")), std::string::npos);
    set(1, 3, 0x4F, "red");
    EXPECT_EQ(frame(), "\x1b[3;1Hred");
}

TEST_F(RenderTest, VisibleCursorIsPlacedAfterDrawing) {
    terminal::cursor_wish at_prompt{12, 20, true};
    std::string first = frame(at_prompt);
    EXPECT_TRUE(first.ends_with("\x1b[20;12H\x1b[?25h")) << first;
    EXPECT_EQ(frame(at_prompt), "");
    set(1, 1, 0x07, "Z");
    EXPECT_EQ(frame(at_prompt), "\x1b[?25l\x1b[1;1HZ\x1b[20;12H\x1b[?25h");
    EXPECT_EQ(frame(hidden), "\x1b[?25l");
}

// ---------------------------------------------------------------------------------------------
// A console that takes cells (the console API without sequences)

TEST(ConsoleCells, AttributesKeepTheirBitsButBlinkAndColourlessIsGrey) {
    struct mapping {
        std::uint8_t pc;
        std::uint16_t console;
    };
    // The console's bits: 1 blue, 2 green, 4 red, 8 bright, the same four above for the back.
    const mapping mappings[] = {
        {0x07, 0x07}, {0x1E, 0x1E},  // light grey on black; yellow on blue
        {0x4F, 0x4F}, {0x70, 0x70},  // bright white on red; black on light grey
        {0x9E, 0x1E},                // blinking yellow on blue: the blink dropped, not a bright back
        {0x84, 0x04}, {0x00, 0x00}, {0xFF, 0x7F},
    };
    for (const mapping& m : mappings) {
        EXPECT_EQ(render::console_attribute(m.pc, true), m.console) << int(m.pc);
        EXPECT_EQ(render::console_attribute(m.pc, false), 0x07) << int(m.pc);
    }
}

TEST(ConsoleCells, EveryByteIsItsGlyphInUtf16) {
    EXPECT_EQ(render::console_character(0x00), u' ');
    EXPECT_EQ(render::console_character('A'), u'A');
    EXPECT_EQ(render::console_character(0x03), u'\u2665');
    EXPECT_EQ(render::console_character(0xC9), u'\u2554');
    EXPECT_EQ(render::console_character(0xE1), u'\u00DF');
    EXPECT_EQ(render::console_character(0xFF), u'\u00A0');
    // Each character, back in UTF-8, is the glyph the terminal draws for the byte.
    for (int b = 0; b < 256; ++b) {
        const char32_t point = render::console_character(static_cast<std::uint8_t>(b));
        std::string utf8;
        if (point < 0x80) {
            utf8 += static_cast<char>(point);
        } else if (point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
        EXPECT_EQ(utf8, screen::glyph(static_cast<std::uint8_t>(b))) << "byte " << b;
    }
}

TEST(ConsoleCells, EachRowSendsTheSpanFromItsFirstToItsLastChangedCell) {
    terminal::grid shown{};
    terminal::grid want{};
    EXPECT_GT(render::changed_cells(want, shown, 0).first, render::changed_cells(want, shown, 0).last);
    want[3][10].ch = 'x';
    want[3][42].attr = 0x1E;  // an attribute alone is a change
    want[24][79].ch = 'z';
    want[24][0].ch = 'a';
    const render::changed_span row4 = render::changed_cells(want, shown, 3);
    EXPECT_EQ(row4.first, 10);
    EXPECT_EQ(row4.last, 42);
    const render::changed_span last_row = render::changed_cells(want, shown, 24);
    EXPECT_EQ(last_row.first, 0);
    EXPECT_EQ(last_row.last, 79);
    const render::changed_span same_row = render::changed_cells(want, shown, 4);
    EXPECT_GT(same_row.first, same_row.last);
}

// ---------------------------------------------------------------------------------------------
// A real terminal

#ifdef _WIN32
TEST(ScreenTerminal, NeedsAPseudoTerminal) {
    GTEST_SKIP() << "drawing on a terminal is tested through a pseudo-terminal and POSIX signals";
}
#else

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
void start_with_a_frame(grid_source& shown, const char* text, std::uint8_t attr) {
    terminal::reset_for_tests();
    shown.start();
    shown.put(1, 1, attr, text);
    terminal::refresh(true);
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
            terminal::reset_for_tests();
            grid_source shown;
            shown.start();
            shown.start();  // decided once
            shown.put(1, 1, 0x1F, "\xC9 top");
            terminal::plain_line("plain \x03");
            shown.finish();
            return terminal::drawing_to_terminal() ? 1 : 0;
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
    using way = void (*)(grid_source& shown);
    const std::pair<const char*, way> ways[] = {
        {"finish", [](grid_source& shown) { shown.finish(); }},
        {"finish twice", [](grid_source& shown) { shown.finish(); shown.finish(); }},
        {"signal", [](grid_source&) {
             terminal::refresh(true);
             terminal::restore_terminal_from_signal();
         }},
    };
    for (auto [name, leave] : ways) {
        auto run = run_on_terminal({}, [leave] {
            terminal::reset_for_tests();
            grid_source shown;
            shown.start();
            shown.put(30, 10, 0x0E, "\xCD\xCD last words");
            leave(shown);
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
            terminal::reset_for_tests();
            grid_source shown;
            shown.start();
            shown.put(40, 12, 0x1E, "*");
            shown.finish();
            return 0;
        });
        EXPECT_NE(run.drawn.find(s.yellow_on_blue), std::string::npos) << s.options.term;
    }
}

TEST(ScreenTerminal, NoColorDrawsTextOnly) {
    terminal_options options;
    options.no_colour = true;
    auto run = run_on_terminal(options, [] {
        terminal::reset_for_tests();
        grid_source shown;
        shown.start();
        shown.put(1, 1, 0x9E, "blinking yellow");
        shown.put(1, 2, 0x1F, "white on blue");
        shown.finish();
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
            terminal::reset_for_tests();
            grid_source shown;
            shown.start();
            shown.put(5, 5, 0x07, "\xCE");
            terminal::refresh(true);
            // Sent to the process, as the terminal sends it; redrawn without another write.
            if (resize) kill(getpid(), SIGWINCH);
            sleep_ms(200);
            shown.finish();
            return 0;
        });
        EXPECT_EQ(count_of(run.drawn, "\x1b[2J"), resize ? 2u : 1u);
        EXPECT_EQ(count_of(run.drawn, "\u256C"), resize ? 2u : 1u);
    }
}

TEST(ScreenTerminal, DrawingIsLimitedToAboutThirtyFramesASecond) {
    auto run = run_on_terminal({}, [] {
        terminal::reset_for_tests();
        grid_source shown;
        shown.start();
        terminal::refresh(true);
        timespec begin{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        for (int i = 0; i < 20000; ++i) shown.put(40, 12, 0x07, i % 2 ? "\xCE" : "\xC5");
        clock_gettime(CLOCK_MONOTONIC, &end);
        long long ms = (end.tv_sec - begin.tv_sec) * 1000LL + (end.tv_nsec - begin.tv_nsec) / 1000000;
        shown.finish();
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
        grid_source shown;
        start_with_a_frame(shown, "first", 0x07);
        shown.put(1, 2, 0x07, "held back");  // within a thirtieth of a second of the frame
        sleep_ms(300);                          // a read on a slow disk: no screen call at all
        _exit(0);                               // only what was drawn meanwhile is on the terminal
        return 0;
    });
    EXPECT_NE(run.drawn.find("first"), std::string::npos);
    EXPECT_NE(run.drawn.find("held back"), std::string::npos);
}

TEST(ScreenTerminal, CtrlZHandsTheTerminalBackAndTheContinueDrawsItAllAgain) {
    auto run = run_on_terminal({}, [] {
        grid_source shown;
        start_with_a_frame(shown, "frame", 0x1E);
        const pid_t self = getpid();
        if (fork() == 0) {
            sleep_ms(200);
            kill(self, SIGCONT);  // fg
            _exit(0);
        }
        kill(self, SIGTSTP);  // Ctrl-Z
        sleep_ms(500);        // stopped, continued, and drawn again without a write of ours
        shown.finish();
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
        {"at once", [] { terminal::restore_terminal_from_signal(); }},
        {"for good", [] { terminal::hand_back_from_signal(); }},
    };
    for (auto [name, give_back] : ways) {
        auto run = run_on_terminal({}, [give_back] {
            grid_source shown;
            start_with_a_frame(shown, "before", 0x1E);
            give_back();
            sleep_ms(200);
            shown.put(1, 2, 0x1E, "after");
            terminal::refresh(true);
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

#endif

}  // namespace
