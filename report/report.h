// Report mode: references without strings, and strings without references.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// 0 when the file was read to its end, 2 when it cannot be opened.
int report_file(std::string path);
// The pass of report mode over one source: check_source, then report_file.
int report_source(const std::string& path);
// The record number of the last get_stringx call of text; before receives the text in front
// of that call.
int stringx_index(std::string_view text, std::string& before);
// The strings of the string file no C file of the pick list refers to. 0, or 2 when a file could
// not be read (said): the run ends then.
[[nodiscard]] int report_unreferenced();

}  // namespace kaldero
