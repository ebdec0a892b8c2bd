// Where the sources of the pick list fetch each record (find_stringx_calls over each).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"
#include "text/stringx_calls.h"

namespace kaldero {

struct record_use {
    std::string source;  // the source's name as the pick list gives it
    int line = 0;
    std::string function;
};
using record_uses = std::map<int, std::vector<record_use>>;

// The uses of every record in the sources of the pick list that exist, in list order. Fails,
// said, when the pick list or a listed source that is there cannot be read.
step_result gather_record_uses(message_log& messages, const RunSettings& run_settings, record_uses& uses);

}  // namespace kaldero
