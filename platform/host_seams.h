// What the code both hosts share (platform/*.cpp) asks of each host's own code
// (platform/posix/, platform/windows/). Not for callers outside platform/.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

namespace kaldero::platform {

// Stop requests. The host's handlers call note_stop_request (safe in a signal handler and from
// another thread), which keeps the first and, from the second on, hands the terminal back.
void note_stop_request(int request);
// Makes the host's stop requests reach note_stop_request.
void connect_stop_handlers();

// The local time: the calendar fields of the moment and the fraction of its second.
struct local_moment {
    std::tm fields{};
    double fraction = 0;
};
// Nothing when the clock cannot be read.
std::optional<local_moment> read_local_clock();
// The local calendar fields of a moment in seconds since 1970 (UTC); false when it has none.
// Wider than a 32-bit time_t (the 32-bit Windows runtime's), so that the years after 2038 read.
bool local_fields(std::int64_t seconds, std::tm& fields);

// Sounds the tones (ms_each milliseconds each) and returns once their whole length has passed.
void sound_tones(std::span<const int> frequencies, int ms_each);

}  // namespace kaldero::platform
