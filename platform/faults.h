// Fault injection for tests: any file operation can be made to fail at its n-th call. Only the
// tests' build of the program has it (KALDERO_TEST_HOOKS: the libraries the tests link and the
// tests' copy of the program, kaldero_hooked); in the program as installed every question below
// is answered "no" where it is asked, and no code of it is left.
//
// Every operation in files.cpp and text_files.cpp first asks should_fail() for its kind (looks
// at entries, permission and owner changes included), and so do the directory listings of
// paths.cpp; the counters run all the time, so a test can run a workload once to learn how many
// calls of each kind it makes, then sweep n over them. The record of work files in flight is the
// program's own bookkeeping and does not ask (see files.h).
#pragma once

#include <string_view>

namespace kaldero::platform::faults {

enum class file_op {
    open, create, read, write, seek, flush, rename, link, remove, close, lock,
    chmod,    // a change of permission bits
    chown,    // a change of owner or group
    stat,     // a look at a file or an entry (stat, lstat, fstat, fstatat)
    list,     // a directory listing read
    resolve,  // the directory a pass works in, found and opened (files.h, hold_directory_of)
    count_
};

// out_of_memory throws std::bad_alloc from the call instead, as an allocation inside it could.
enum class failure { error, short_write, out_of_memory };

struct plan {
    file_op op = file_op::open;
    long nth = 0;              // 1 = the first call of `op` after arm(); 0 = never
    int error = 0;             // errno to fail with (ENOSPC, EACCES, EIO, ...)
    failure how = failure::error;
    bool every_later = false;  // also fail every later call of `op`
};

#ifdef KALDERO_TEST_HOOKS
void arm(const plan& p);
void disarm();
// Calls of `op` since the last arm() or disarm().
long calls(file_op op);
// Calls every operation makes: true (with errno set) when this call must fail. For writes,
// *short_write is set when the call must write only part of its bytes.
bool should_fail(file_op op, bool* short_write = nullptr);
// True once any armed fault has fired.
bool fired();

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
#else
// The program as installed holds none of this: nothing fails on purpose, nothing waits, and
// the calls compile to nothing.
inline bool should_fail(file_op, bool* short_write = nullptr) {
    if (short_write != nullptr) *short_write = false;
    return false;
}
inline long read_hold_ms(std::string_view) { return 0; }
inline long sync_hold_ms() { return 0; }
inline void hold(long) {}
#endif

}  // namespace kaldero::platform::faults
