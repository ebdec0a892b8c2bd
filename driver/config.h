// KALDERO.CFG, and the frame and banner.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

void load_config();
// Ends the run (kind 2) when a configured directory does not exist, naming it as configured and,
// for a drive letter no KALDERO_DRIVE_X variable maps, the variable to set. An empty directory
// is the current one.
void require_directory(const std::string& directory);

}  // namespace kaldero
