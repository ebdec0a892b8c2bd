// The PC speaker: the tones are recorded and, while the screen is drawn on a terminal or a
// console, sounded by the host (platform/posix/speaker.cpp, platform/windows/speaker.cpp).
#include "platform/speaker.h"

#include "platform/host_seams.h"
#include "platform/terminal.h"

namespace kaldero::platform::speaker {

namespace {

std::vector<int> tones;

}  // namespace

void play(std::span<const int> frequencies, int ms_each) {
    tones.insert(tones.end(), frequencies.begin(), frequencies.end());
    if (frequencies.empty() || !terminal::drawing_to_terminal()) return;
    // What the beep is about must be on the screen while it sounds.
    terminal::refresh(true);
    sound_tones(frequencies, ms_each);
}

const std::vector<int>& recorded_tones() { return tones; }

void clear_recorded() { tones.clear(); }

}  // namespace kaldero::platform::speaker
