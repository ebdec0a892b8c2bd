// The pass over the pick list STR_FILE.LST.
#pragma once

#include "common/step_result.h"
#include "convert/pass_context.h"
#include "tracking/date_database.h"

namespace kaldero {

// Converts (or, in report mode, reports on) the files of the list an all-files or edited-files
// run wants. The result the run ends with: through, failed when the list or a file of it failed
// (said), or interrupted.
step_result run_batch(pass_context& pass, const date_database& dates, int size_limit, int all_files);

}  // namespace kaldero
