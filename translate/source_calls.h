// Where the sources of the pick list fetch each record: every get_stringx(N,M) call of the
// code (comments and literals are no code), with its line and the call it is an argument of.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"

namespace kaldero {

struct stringx_call {
    int line = 0;          // from 1
    int record = 0;        // M
    std::string function;  // the call whose argument the fetch is, innermost; empty for none
};

// The calls of string file `strfile_number` in a C text, in order.
std::vector<stringx_call> find_stringx_calls(std::string_view text, int strfile_number);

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
