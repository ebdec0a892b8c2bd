// KALDERO.CFG, and the frame and banner.
#pragma once

#include <string>
#include <string_view>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"

namespace kaldero {

// Reads the directories (or takes the defaults) and draws the banner; fails when the file is
// there but cannot be read.
step_result load_config(message_log& messages, RunSettings& run_settings);
// Fails (kind 2) when a configured directory does not exist, naming it as configured and, for a
// drive letter no KALDERO_DRIVE_X variable maps, the variable to set. An empty directory is the
// current one.
step_result require_directory(message_log& messages, const std::string& directory);

}  // namespace kaldero
