// The pass over the pick list STR_FILE.LST.
#pragma once

namespace kaldero {

[[noreturn]] void run_batch(int size_limit, int all_files);

}  // namespace kaldero
