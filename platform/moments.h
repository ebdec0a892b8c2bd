// Named moments of a run at which a test can act, so that what another process might do at any
// time (edit a file, say) happens at exactly that point. Without a hook nothing happens; only the
// tests' build of the program has them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kaldero::platform {

// "before replacing": a converted file is about to take its source's place; "after replacing":
// it has just taken it (the source's host path is given). "taking back records": a failed pass
// has blanked the records it filled again and is about to cut the string file back (the string
// file's host path).
using moment_hook = std::function<void(std::string_view moment, const std::string& host_path)>;

#ifdef KALDERO_TEST_HOOKS
namespace test_holds {
// A slow disk for tests of the running program, set in its environment:
// KALDERO_TEST_HOLD_READ=NAME:MS holds the first read of the file named NAME (its last path
// component, compared ignoring case) for MS milliseconds, once in the life of the process.
// Returns the time to hold the reads of a file just opened, or 0.
long read_hold_ms(std::string_view host_path);
// KALDERO_TEST_HOLD_SYNC=MS makes every flush of a barrier (files.h, flush_together), the end
// of the barrier and every rename take MS milliseconds more, so that a test's kill at a random
// moment falls inside them. 0 when not set.
long sync_hold_ms();
// Waits ms milliseconds as a blocked read would: signals do not cut the wait short.
void hold(long ms);
}  // namespace test_holds

void set_moment_hook(moment_hook hook);
// Calls the hook; and for tests of the running program, where no hook can be set,
// KALDERO_TEST_HOLD_MOMENT=MOMENT:MS in its environment makes it wait MS milliseconds at every
// reach of that moment, so that a kill at a random time falls there.
void reach_moment(std::string_view moment, std::string_view dos_path);
#else
// The program as installed: no moment is watched, nothing waits, and the calls compile to
// nothing.
namespace test_holds {
inline long read_hold_ms(std::string_view) { return 0; }
inline long sync_hold_ms() { return 0; }
inline void hold(long) {}
}  // namespace test_holds
inline void reach_moment(std::string_view, std::string_view) {}
#endif

}  // namespace kaldero::platform
