// The pass over the pick list STR_FILE.LST.
#pragma once

namespace kaldero {

// Converts (or, in report mode, reports on) the files of the list an all-files or edited-files
// run wants. The kind the run ends with: 0, or 2 when the list or a file of it failed (said).
[[nodiscard]] int run_batch(int size_limit, int all_files);

}  // namespace kaldero
