// The local clock on a POSIX host.
#include <time.h>

#include "platform/host_seams.h"

namespace kaldero::platform {

bool local_fields(std::int64_t seconds, std::tm& fields) {
    const std::time_t moment = seconds;
    // Null when the year does not fit the fields; read_local_clock then gives no moment.
    return localtime_r(&moment, &fields) != nullptr;
}

std::optional<local_moment> read_local_clock() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    local_moment m;
    if (!local_fields(now.tv_sec, m.fields)) return std::nullopt;
    // tv_nsec runs from 0 to 999999999, so the fraction stays below 1: 250000000 gives 0.25.
    m.fraction = static_cast<double>(now.tv_nsec) / 1e9;
    return m;
}

}  // namespace kaldero::platform
