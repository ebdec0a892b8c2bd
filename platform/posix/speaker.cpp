// The speaker on a terminal: the bell stands for the tones, the wait keeps their length.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_seams.h"

namespace kaldero::platform {

namespace {

void wait_ms(long long ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void sound_tones(std::span<const int> frequencies, int ms_each) {
    while (::write(STDOUT_FILENO, "\a", 1) < 0 && errno == EINTR) {
    }
    if (ms_each > 0) wait_ms(static_cast<long long>(ms_each) * static_cast<long long>(frequencies.size()));
}

}  // namespace kaldero::platform
