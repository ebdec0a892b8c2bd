#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace kaldero::platform {
namespace {

void set_time_zone(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone == nullptr ? "" : zone);
    _tzset();
#else
    if (zone != nullptr) setenv("TZ", zone, 1); else unsetenv("TZ");
    tzset();
#endif
}

// The time zone is set in the process so that the readings can be told apart from UTC without
// working the local time out again here.
class in_time_zone {
public:
    explicit in_time_zone(const char* zone) {
        if (const char* was = std::getenv("TZ")) saved_ = was;
        set_time_zone(zone);
    }
    ~in_time_zone() { set_time_zone(saved_ ? saved_->c_str() : nullptr); }

private:
    std::optional<std::string> saved_;
};

struct reading {
    double seconds;
    local_date date;
};

reading read_in(const char* zone) {
    in_time_zone tz(zone);
    return {seconds_since_midnight(), today()};
}

TEST(clock, reads_the_local_time_of_day_and_date) {
    set_fake_clock(std::nullopt);
    // Zones spelled as the C libraries of both hosts read them: three letters and the hours
    // west of UTC.
    const reading utc = read_in("UTC0");
    const reading east = read_in("AAA-5");  // five hours ahead of UTC
    EXPECT_GE(utc.seconds, 0.0);
    EXPECT_LT(utc.seconds, 86400.0);
    const double ahead = std::fmod(east.seconds - utc.seconds + 86400.0, 86400.0);
    EXPECT_NEAR(ahead, 5 * 3600.0, 2.0) << utc.seconds << " vs " << east.seconds;
    // 26 hours apart: the far east is always at least a day ahead of the far west.
    const reading west = read_in("BBB12");
    const reading far_east = read_in("CCC-14");
    const auto key = [](const local_date& d) { return (d.year * 100 + d.month) * 100 + d.day; };
    EXPECT_GT(key(far_east.date), key(west.date));
}

TEST(clock, has_sub_second_resolution) {
    set_fake_clock(std::nullopt);
    double first = seconds_since_midnight();
    double later = first;
    for (int i = 0; i < 100 && later == first; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
