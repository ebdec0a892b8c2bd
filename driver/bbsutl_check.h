// The check that BBSUTL.C opens the run's string file under its number.
#pragma once

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"

namespace kaldero {

// Goes through when a set_strings_fn statement for the run's string file is found; otherwise
// logs the advice and fails (kind 2).
step_result check_bbsutl(message_log& messages, const RunSettings& run_settings);

}  // namespace kaldero
