// The local clock on Windows: the system time as the C++ runtime reads it (to the 100 ns where
// the system has its precise clock), split into local fields by the C library, which also
// reads TZ when it is set.
#include <time.h>

#include <chrono>

#include "platform/host_seams.h"

namespace kaldero::platform {

bool local_fields(std::int64_t seconds, std::tm& fields) {
    const __time64_t moment = seconds;
    return _localtime64_s(&fields, &moment) == 0;
}

std::optional<local_moment> read_local_clock() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    local_moment m;
    if (!local_fields(whole.count(), m.fields)) return std::nullopt;
    m.fraction = std::chrono::duration<double>(since_epoch - whole).count();
    return m;
}

}  // namespace kaldero::platform
