#include "platform/speaker.h"

#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <vector>

#include "platform/terminal.h"
#include "tests/platform/terminal_harness.h"

namespace terminal = kaldero::platform::terminal;
namespace speaker = kaldero::platform::speaker;
using kaldero::testing::capture_stdout;
using kaldero::testing::count_of;
using kaldero::testing::grid_source;
using kaldero::testing::run_on_terminal;

namespace {

constexpr std::array<int, 4> beep = {1500, 1000, 1500, 1000};

long long elapsed_ms(const timespec& begin) {
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (end.tv_sec - begin.tv_sec) * 1000LL + (end.tv_nsec - begin.tv_nsec) / 1000000;
}

TEST(Speaker, WithoutTerminalRecordsEveryToneSilentlyAndAtOnce) {
    terminal::reset_for_tests();
    speaker::clear_recorded();
    timespec begin{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    std::string out = capture_stdout([] {
        grid_source shown;
        shown.start();
        speaker::play(beep, 100);
        speaker::play(std::array<int, 1>{440}, 1000);
    });
    EXPECT_LT(elapsed_ms(begin), 300);
    EXPECT_EQ(out, "");
    EXPECT_EQ(speaker::recorded_tones(), (std::vector<int>{1500, 1000, 1500, 1000, 440}));
    speaker::clear_recorded();
    EXPECT_TRUE(speaker::recorded_tones().empty());
}

TEST(Speaker, OnTerminalDrawsRingsOnceAndWaitsTheWholeLength) {
    auto run = run_on_terminal({}, [] {
        terminal::reset_for_tests();
        speaker::clear_recorded();
        grid_source shown;
        shown.start();
        terminal::refresh(true);
        // Drawn just before the beep: the rate limit must not hold it back.
        shown.put(1, 25, 0x0C, "Error!");
        timespec begin{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        speaker::play(beep, 100);
        const long long waited = elapsed_ms(begin);
        if (speaker::recorded_tones().size() != 4) return 2;
        return waited >= 400 && waited < 1500 ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count_of(run.drawn, "\a"), 1u);
    const std::size_t text = run.drawn.find("Error!");
    ASSERT_NE(text, std::string::npos);
    EXPECT_LT(text, run.drawn.find('\a'));
}

}  // namespace
