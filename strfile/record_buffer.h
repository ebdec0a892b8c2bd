// State shared by the two halves of the string file library (slot table and reading); not for
// callers outside strfile/.
#pragma once

#include <array>
#include <cstdint>

namespace kaldero::strfile_detail {

// One record on its way to or from the disk; every record length fits (L is at most 255).
extern std::array<std::uint8_t, 256> result_buffer;

// Chain back to a lone end mark at offset 0; the counters keep running.
void cache_empty();
// cache_empty and both counters back to 0.
void cache_reset();
// Makes the cache block available (it lives until the program ends).
void cache_create();
// Forgets the cache block, so that a test starts as the program does.
void cache_forget();

}  // namespace kaldero::strfile_detail
