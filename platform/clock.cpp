#include "platform/clock.h"

#include "platform/host_seams.h"

namespace kaldero::platform {

namespace {

std::optional<double> fake_seconds;
std::optional<local_date> fake_date;

}  // namespace

double seconds_since_midnight() {
    if (fake_seconds) return *fake_seconds;
    // A clock that cannot be read counts as midnight rather than as whatever the fields held.
    const std::optional<local_moment> now = read_local_clock();
    if (!now) return 0;
    // Counting from the local fields (not now % 86400) keeps midnight local across DST changes.
    return now->fields.tm_hour * 3600.0 + now->fields.tm_min * 60.0 + now->fields.tm_sec + now->fraction;
}

local_date today() {
    if (fake_date) return *fake_date;
    const std::optional<local_moment> now = read_local_clock();
    // The first day DOS dates can hold stands in for a clock that cannot be read.
    if (!now) return local_date{1980, 1, 1};
    return local_date{now->fields.tm_year + 1900, now->fields.tm_mon + 1, now->fields.tm_mday};
}

void set_fake_clock(std::optional<double> seconds, std::optional<local_date> date) {
    fake_seconds = seconds;
    fake_date = date;
}

}  // namespace kaldero::platform
