#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>

namespace kaldero::platform {
namespace {

TEST(clock, reads_the_local_time_of_day_and_date) {
    set_fake_clock(std::nullopt);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    double seconds = seconds_since_midnight();
    local_date date = today();

    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 86400.0);
    // Around midnight the two readings may straddle it.
    double gap = std::fabs(seconds - expected);
    EXPECT_TRUE(gap < 2.0 || gap > 86398.0) << seconds << " vs " << expected;
    if (gap < 2.0) {
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
    }
}

TEST(clock, has_sub_second_resolution) {
    set_fake_clock(std::nullopt);
    double first = seconds_since_midnight();
    double later = first;
    timespec pause{0, 2'000'000};
    for (int i = 0; i < 100 && later == first; ++i) {
        nanosleep(&pause, nullptr);
        later = seconds_since_midnight();
    }
    double step = later - first;
    EXPECT_TRUE((step > 0.0 && step < 0.5) || step < -86000.0) << step;
}

TEST(clock, a_fake_clock_holds_until_cleared) {
    set_fake_clock(3723.25, local_date{1994, 3, 5});
    EXPECT_EQ(seconds_since_midnight(), 3723.25);
    local_date d = today();
    EXPECT_EQ(d.year, 1994);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 5);

    set_fake_clock(10.0);  // the date is real again
    EXPECT_EQ(seconds_since_midnight(), 10.0);
    EXPECT_GE(today().year, 2024);

    set_fake_clock(std::nullopt);
    EXPECT_NE(seconds_since_midnight(), 10.0);
}

}  // namespace
}  // namespace kaldero::platform
