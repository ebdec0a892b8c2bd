// The exclusion list files, read for the candidate filter.
#pragma once

#include <optional>

#include "text/candidate_filter.h"

namespace kaldero {

// Reads an exclusion list file whole, each line without its line end; none when it could not be
// opened or read to its end (moving the literals it lists would be wrong).
std::optional<exclusion_list> read_exclusion_list(const char* list_file);

}  // namespace kaldero
