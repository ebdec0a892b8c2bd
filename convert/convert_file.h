// The pass over one C file: every literal that may leave it becomes get_stringx(N,M).
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// 0 when converted (or left untouched because nothing moved); 2 when a file could not be opened
// or a step the conversion needs failed; in report mode the result of report_file.
int convert_file(int size_limit, std::string path);
int count_lines(std::string_view path);
std::string display_name(std::string_view path);

}  // namespace kaldero
