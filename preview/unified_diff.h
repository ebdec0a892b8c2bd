// The changes from one text to another in the unified form patch reads ("diff -u", three
// lines of context), line ends kept as they are in the texts.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// Empty when the texts are equal; otherwise "--- name", "+++ name" and the hunks. A last line
// without a line end is followed by "\ No newline at end of file".
std::string unified_diff(std::string_view name, std::string_view before, std::string_view after);

}  // namespace kaldero
