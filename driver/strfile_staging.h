// The run's string file, staged into the current directory from the configured one.
#pragma once

#include <string_view>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"

namespace kaldero {

// Fetches the string file from source_path the first time, backs it up to KD_HHMM.STR on every
// later run (KD_HHMMA.STR to KD_HHMMZ.STR when that is taken; fails when all are). When a copy
// whose source opened cannot be completed, logs the error and fails (kind 2). With fetched,
// tells whether the working copy is new in this run (fetched, or to be made new since there was
// nothing to fetch), so that a run refused before it wrote a record can take it away again.
step_result stage_strfile(message_log& messages, const RunSettings& run_settings,
                          std::string_view source_path, bool* fetched = nullptr);

}  // namespace kaldero
