#include "platform/clock.h"

#include "platform/host_seams.h"

namespace kaldero::platform {

#ifdef KALDERO_TEST_HOOKS
namespace {

std::optional<double> fake_seconds;
std::optional<local_date> fake_date;

}  // namespace
#endif

double seconds_since_midnight() {
#ifdef KALDERO_TEST_HOOKS
    if (fake_seconds) return *fake_seconds;
#endif
    // A clock that cannot be read counts as midnight rather than as whatever the fields held.
    const std::optional<local_moment> now = read_local_clock();
    if (!now) return 0;
    // Counting from the local fields (not now % 86400) keeps midnight local across DST changes.
    return now->fields.tm_hour * 3600.0 + now->fields.tm_min * 60.0 + now->fields.tm_sec + now->fraction;
}

local_date today() {
#ifdef KALDERO_TEST_HOOKS
    if (fake_date) return *fake_date;
#endif
    const std::optional<local_moment> now = read_local_clock();
    // The first day DOS dates can hold stands in for a clock that cannot be read.
    if (!now) return local_date{1980, 1, 1};
    return local_date{now->fields.tm_year + 1900, now->fields.tm_mon + 1, now->fields.tm_mday};
}

#ifdef KALDERO_TEST_HOOKS
void set_fake_clock(std::optional<double> seconds, std::optional<local_date> date) {
    fake_seconds = seconds;
    fake_date = date;
}
#endif

}  // namespace kaldero::platform
