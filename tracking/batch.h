// The pass over the pick list STR_FILE.LST.
#pragma once

#include <string>

#include "common/step_result.h"
#include "convert/pass_context.h"
#include "screen/message_log.h"
#include "tracking/date_database.h"

namespace kaldero {

// Fails (said) when the path's last name is spelled exactly as no file in its directory and
// two or more are alike but for case: the run cannot tell which one is meant.
step_result refuse_ambiguous_name(message_log& messages, const std::string& path);

// The path the run takes the file of a pick-list line by; empty when the line names no one file
// (two or more alike but for case, none spelled as it is).
// `host`, when given, gets where the line's match found the file (empty when it did not say).
std::string listed_path(platform::disk& on, const RunSettings& run_settings, const std::string& line,
                        std::string* host = nullptr);

// Converts (or, in report mode, reports on) the files of the list an all-files or edited-files
// run wants. The result the run ends with: through, failed when the list or a file of it failed
// (said), or interrupted. A line naming no one file (alike to two or more but for case, spelled
// as none) is said, not converted, and fails the run at its end.
step_result run_batch(pass_context& pass, const date_database& dates, int size_limit, int all_files);

}  // namespace kaldero
