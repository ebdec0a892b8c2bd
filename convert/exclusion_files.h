// The exclusion list files, read for the candidate filter.
#pragma once

#include <optional>

#include "screen/message_log.h"
#include "text/candidate_filter.h"

namespace kaldero {

// Reads an exclusion list file whole, each line without its line end; none when it could not be
// opened or read to its end (moving the literals it lists would be wrong). An empty line is no
// entry (it would match every literal); a line that ends with a blank or a tab is kept as it is,
// and, with messages, logged once as such.
std::optional<exclusion_list> read_exclusion_list(platform::disk& on, const char* list_file,
                                                 message_log* messages = nullptr);

}  // namespace kaldero
