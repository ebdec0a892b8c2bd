// The cache operations the two halves of the string file library (slot table and reading)
// share; not for callers outside strfile/.
#pragma once

#include "strfile/strfile.h"

namespace kaldero::strfile_detail {

// Chain back to a lone end mark at offset 0; the counters keep running.
void cache_empty(strfile_table& t);
// cache_empty and both counters back to 0.
void cache_reset(strfile_table& t);
// Makes the cache block available (in the table, for as long as the table lives).
void cache_create(strfile_table& t);

}  // namespace kaldero::strfile_detail
