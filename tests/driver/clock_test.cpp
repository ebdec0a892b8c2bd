// Durations in words, the clock text that names backups, and the date text of the header.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/run_settings.h"
#include "common/clock_text.h"
#include "driver/run_end.h"
#include "platform/clock.h"

namespace kaldero::testing {
namespace {

// Units that come to zero are left out, and a fraction of a second is cut off, not rounded: 7322
// is 2 * 3600 + 2 * 60 + 2, while 59.999 stays at 59 secs. When no unit is left the text is a
// single space. Negative durations carry the minus sign on each unit shown and keep the singular
// form, as in "-10 sec".
TEST(ElapsedText, WordsForDurations) {
    const std::pair<double, std::string> cases[] = {
        {0, " "},
        {0.99, " "},
        {1, "1 sec"},
        {2, "2 secs"},
        {59.999, "59 secs"},
        {60, "1 min"},
        {61, "1 min, 1 sec"},
        {120, "2 mins"},
        {3600, "1 hr"},
        {3601, "1 hr, 1 sec"},
        {3660, "1 hr, 1 min"},
        {7260, "2 hrs, 1 min"},
        {7322, "2 hrs, 2 mins, 2 secs"},
        {86399.5, "23 hrs, 59 mins, 59 secs"},
        {-10, "-10 sec"},
        {-0.5, " "},
        {-61, "-1 min, -1 sec"},
        {-3600, "-1 hr"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(elapsed_text(seconds), text) << seconds;
}

class Clock : public ::testing::Test {
protected:
    // The fake time outlives a single test, so it is dropped here, which also happens when an
    // assertion ends the test early.
    ~Clock() override { platform::set_fake_clock(std::nullopt); }
};

// The hour is padded with a space in the clock text but with a zero in the stamp, which has no
// separators or seconds. 86399.999 must stay 23:59:59 and not round up to a 24th hour.
TEST_F(Clock, ClockTextAndBackupStamp) {
    const struct {
        double seconds;
        const char* clock;
        const char* stamp;
    } cases[] = {
        {9 * 3600 + 5 * 60 + 7.75, " 9:05:07", "0905"},
        {0, " 0:00:00", "0000"},
        {12 * 3600 + 30 * 60, "12:30:00", "1230"},
        {86399.999, "23:59:59", "2359"},
    };
    for (const auto& c : cases) {
        platform::set_fake_clock(c.seconds);
        const clock_texts texts = clock_strings();
        EXPECT_EQ(texts.clock, c.clock) << c.seconds;
        EXPECT_EQ(texts.stamp, c.stamp) << c.seconds;
    }
}

// A run's time as finish_run measures it: the timer at the start and at the end, midnight between.
TEST_F(Clock, ElapsedTimeOfARunOverMidnight) {
    platform::set_fake_clock(86390.5);
    const double start = timer_seconds();
    platform::set_fake_clock(20.5);
    // The plain difference is 20.5 - 86390.5 = -86370; a day of 86400 seconds added to it gives
    // 30.
    EXPECT_EQ(elapsed_text(elapsed_seconds(start, timer_seconds())), "30 secs");
}

TEST_F(Clock, DateTextHasTwoDigitYearsInEveryCentury) {
    const struct {
        platform::local_date date;
        const char* text;
    } cases[] = {
        {{1994, 1, 20}, "01/20/94"},
        {{1999, 12, 31}, "12/31/99"},
        {{2000, 3, 5}, "03/05/00"},
        {{2024, 1, 20}, "01/20/24"},
        {{2026, 12, 22}, "12/22/26"},
    };
    for (const auto& c : cases) {
        platform::set_fake_clock(0.0, c.date);
        EXPECT_EQ(date_string(), c.text) << c.date.year;
    }
}

}  // namespace
}  // namespace kaldero::testing
