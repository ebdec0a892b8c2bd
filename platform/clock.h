// The local clock: time of day and date. The tests' build can fix both.
#pragma once

#include <optional>

namespace kaldero::platform {

struct local_date {
    int year = 0;   // e.g. 2024
    int month = 0;  // 1-12
    int day = 0;    // 1-31
};

// Local time of day in seconds (millisecond resolution or better); 0 at local midnight.
double seconds_since_midnight();
local_date today();

#ifdef KALDERO_TEST_HOOKS
// For tests (their build only, see moments.h): a fixed time of day and date until cleared.
void set_fake_clock(std::optional<double> seconds, std::optional<local_date> date = std::nullopt);
#endif

}  // namespace kaldero::platform
