// The speaker on Windows: each tone through Beep. Where Beep returns before the tone's length
// (no speaker, a system that only rings a bell), the rest is waited, so that a beep always
// takes its whole length.
#include <windows.h>

#include "platform/host_seams.h"

namespace kaldero::platform {

void sound_tones(std::span<const int> frequencies, int ms_each) {
    if (ms_each <= 0) return;
    const ULONGLONG start = GetTickCount64();
    ULONGLONG due = 0;
    for (int frequency : frequencies) {
        due += static_cast<ULONGLONG>(ms_each);
        // Beep takes 37 to 32767 Hz.
        if (frequency >= 37 && frequency <= 32767) Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(ms_each));
        const ULONGLONG passed = GetTickCount64() - start;
        if (passed < due) Sleep(static_cast<DWORD>(due - passed));
    }
}

}  // namespace kaldero::platform
