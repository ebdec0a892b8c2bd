// The PC speaker, as far as a terminal has one.
#pragma once

#include <span>
#include <vector>

namespace kaldero::platform::speaker {

// Plays the tones (each ms_each milliseconds, one after another). On a terminal: the screen is
// drawn, the bell rings once and the whole length is waited; without one it is silent and does
// not wait. Every tone asked for is recorded.
void play(std::span<const int> frequencies, int ms_each);
const std::vector<int>& recorded_tones();
void clear_recorded();

}  // namespace kaldero::platform::speaker
