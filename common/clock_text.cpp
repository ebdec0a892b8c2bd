/*
 * Formats the clock and the date as short texts, splitting one reading into hours, minutes and
 * seconds.
 */
#include "common/clock_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

namespace kaldero {

// 2e9 stays below the 32-bit limit of 2,147,483,647, past which the integer casts in clock_strings
// are undefined.
double bounded_seconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    if (seconds > 2e9) return 2e9;
    if (seconds < -2e9) return -2e9;
    return seconds;
}

clock_texts clock_strings() {
    double t = bounded_seconds(platform::seconds_since_midnight());
    auto hours = static_cast<std::int16_t>(static_cast<std::int32_t>(t / 3600.0f));
    // Taking off the whole hours leaves the rest: 32707 gives 9, then 307 gives 5 minutes and 7
    // seconds.
    t -= hours * 3600.0f;
    auto minutes = static_cast<std::int16_t>(static_cast<std::int32_t>(t / 60.0f));
    t -= minutes * 60.0f;
    auto secs = static_cast<std::int16_t>(static_cast<std::int32_t>(t));

    char stamp[16];
    // Zero-padded, so the stamp holds no blank.
    std::snprintf(stamp, sizeof stamp, "%02d%02d", hours, minutes);
    char clock[32];
    std::snprintf(clock, sizeof clock, "%2d:%02d:%02d", hours, minutes, secs);
    return {clock, stamp};
}

std::string date_string() {
    platform::local_date date = platform::today();
    char text[48];
    // The year counted from 1900 would take three digits from 2000 on (126 for 2026).
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", date.month, date.day, date.year % 100);
    return text;
}

}  // namespace kaldero
