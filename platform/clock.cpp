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
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    time_t whole = now.tv_sec;
    localtime_r(&whole, &local);
    // Counting from the local fields (not now % 86400) keeps midnight local across DST changes.
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) / 1e9;
}

local_date today() {
    if (fake_date) return *fake_date;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local_date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void set_fake_clock(std::optional<double> seconds, std::optional<local_date> date) {
    fake_seconds = seconds;
    fake_date = date;
}

}  // namespace kaldero::platform
