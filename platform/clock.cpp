#include "platform/clock.h"

#include <time.h>

namespace kaldero::platform {

namespace {

std::optional<double> fake_seconds;
std::optional<local_date> fake_date;

}  // namespace

double seconds_since_midnight() {
    if (fake_seconds) return *fake_seconds;
    timespec now{};
    tm local{};
    time_t whole = 0;
    // A clock that cannot be read counts as midnight rather than as whatever the fields held.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    whole = now.tv_sec;
    if (localtime_r(&whole, &local) == nullptr) return 0;
    // Counting from the local fields (not now % 86400) keeps midnight local across DST changes.
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) / 1e9;
}

local_date today() {
    if (fake_date) return *fake_date;
    time_t now = time(nullptr);
    tm local{};
    // The first day DOS dates can hold stands in for a clock that cannot be read.
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return local_date{1980, 1, 1};
    return local_date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void set_fake_clock(std::optional<double> seconds, std::optional<local_date> date) {
    fake_seconds = seconds;
    fake_date = date;
}

}  // namespace kaldero::platform
