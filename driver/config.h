// KALDERO.CFG, the frame and banner, and staging the string file into the current directory.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

void load_config();
// Ends the run (kind 2) when a configured directory does not exist, naming it as configured and,
// for a drive letter no KALDERO_DRIVE_X variable maps, the variable to set. An empty directory
// is the current one.
void require_directory(const std::string& directory);
// Fetches the string file from source_path the first time, backs it up to KD_HHMM.STR on every
// later run. When a copy whose source opened cannot be completed, logs the error and ends the
// run with kind 2.
void stage_strfile(std::string_view source_path);

}  // namespace kaldero
