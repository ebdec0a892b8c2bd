/*
 * Checks that playing tones records each frequency, and that the wait and the bell come only with
 * a terminal. One test plays with standard output sent elsewhere, the other in a forked child on a
 * pseudo-terminal, whose drawn bytes and exit code the parent then inspects. The tone record and
 * terminal state outlive a call, so both are reset before playing.
 */
#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/terminal.h"
#ifndef _WIN32
#include "tests/platform/terminal_harness.h"
#endif

namespace terminal = kaldero::platform::terminal;
namespace speaker = kaldero::platform::speaker;

namespace {

constexpr std::array<int, 4> beep = {1500, 1000, 1500, 1000};

using steady = std::chrono::steady_clock;

long long elapsed_ms(steady::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - begin).count();
}

TEST(Speaker, WithoutTerminalRecordsEveryToneSilentlyAndAtOnce) {
    terminal::reset_for_tests();
    speaker::clear_recorded();
    const steady::time_point begin = steady::now();
    const auto beeps = [] {
        terminal::start();
        speaker::play(beep, 100);
        speaker::play(std::array<int, 1>{440}, 1000);
    };
#ifdef _WIN32
    beeps();  // standard output is the test runner's pipe, no console
#else
    std::string out = kaldero::testing::capture_stdout(beeps);
    EXPECT_EQ(out, "");
#endif
    // Waiting out the tones would take 4 * 100 + 1000 = 1400 ms.
    EXPECT_LT(elapsed_ms(begin), 300);
    EXPECT_EQ(speaker::recorded_tones(), (std::vector<int>{1500, 1000, 1500, 1000, 440}));
    speaker::clear_recorded();
    EXPECT_TRUE(speaker::recorded_tones().empty());
}

#ifdef _WIN32
TEST(Speaker, OnTerminalDrawsRingsOnceAndWaitsTheWholeLength) {
    GTEST_SKIP() << "a pseudo-terminal is POSIX; the Windows wait is WindowsSpeaker's test";
}
#else
TEST(Speaker, OnTerminalDrawsRingsOnceAndWaitsTheWholeLength) {
    using kaldero::testing::count_of;
    using kaldero::testing::grid_source;
    auto run = kaldero::testing::run_on_terminal({}, [] {
        terminal::reset_for_tests();
        speaker::clear_recorded();
        grid_source shown;
        shown.start();
        terminal::refresh(true);
        // Drawn just before the beep: the rate limit must not hold it back.
        shown.put(1, 25, 0x0C, "Error!");
        const steady::time_point begin = steady::now();
        speaker::play(beep, 100);
        const long long waited = elapsed_ms(begin);
        // A failed expectation in the child would not reach the parent's results, so the exit code
        // carries the verdict: 2 for a wrong tone count, 1 for a wait out of range.
        if (speaker::recorded_tones().size() != 4) return 2;
        // Four tones of 100 ms give the floor of 400.
        return waited >= 400 && waited < 1500 ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0);
    // The four tones share a single bell byte.
    EXPECT_EQ(count_of(run.drawn, "\a"), 1u);
    const std::size_t text = run.drawn.find("Error!");
    ASSERT_NE(text, std::string::npos);
    EXPECT_LT(text, run.drawn.find('\a'));
}
#endif

}  // namespace
