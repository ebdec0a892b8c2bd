// The PC speaker on a terminal: the bell stands for the tones, the wait keeps their length.
#include "platform/speaker.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

namespace kaldero::platform::speaker {

namespace {

std::vector<int> tones;

void wait_ms(long long ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void play(std::span<const int> frequencies, int ms_each) {
    tones.insert(tones.end(), frequencies.begin(), frequencies.end());
    if (frequencies.empty() || !terminal::drawing_to_terminal()) return;
    // What the beep is about must be on the screen while it sounds.
    terminal::refresh(true);
    while (::write(STDOUT_FILENO, "\a", 1) < 0 && errno == EINTR) {
    }
    if (ms_each > 0) wait_ms(static_cast<long long>(ms_each) * static_cast<long long>(frequencies.size()));
}

const std::vector<int>& recorded_tones() { return tones; }

void clear_recorded() { tones.clear(); }

}  // namespace kaldero::platform::speaker
