// The get_stringx(N,M) calls of a C text's code (comments and literals are no code): which
// record of which string file each fetches, its line, and the call it is an argument of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaldero {

struct stringx_call {
    int line = 0;          // from 1
    int record = 0;        // M: decimal digits only, at least 1; beyond int, the largest int
    std::string function;  // the call whose argument the fetch is, innermost; empty for none
};

// The calls of string file `strfile_number` in the text, in order.
std::vector<stringx_call> find_stringx_calls(std::string_view text, int strfile_number);

}  // namespace kaldero
