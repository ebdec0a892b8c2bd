// Platform's handles as a new process finds them.
#pragma once

namespace kaldero::platform {

// No preview copies, no recorded tones, no pending signal, no directory listings kept and no
// directory locked: what a run in the same process as an earlier one (the tests) starts from,
// as a new process would.
void start_afresh();

}  // namespace kaldero::platform
