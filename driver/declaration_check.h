// Whether the source tree declares get_stringx, which every converted file calls.
#pragma once

#include <string_view>

#include "common/run_settings.h"
#include "screen/message_log.h"

namespace kaldero {

// True when the C text declares or defines a function of that name at file scope: the name
// followed by "(" outside every brace and every preprocessor line (a macro is no declaration).
bool declares_function(std::string_view text, std::string_view name);

// Says (colour 14, kind 2) that no .C or .H file of the source directory declares get_stringx:
// a C compiler then takes each call for one giving an int, which cuts a far pointer short.
// Nothing is said when the directory or one of those files cannot be read.
void check_get_stringx_declared(message_log& messages, const RunSettings& run_settings);

}  // namespace kaldero
