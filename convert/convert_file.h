// The pass over one C file: every literal that may leave it becomes get_stringx(N,M).
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// The start of every pass over one source, converting or reporting: the file's counts back to
// 0, a conversion of it still waiting put in place, its lines counted into
// run_settings.file_lines, and a check that it opens and reads to its end. 0 when the pass may
// go on; 2 when not (said in the log).
int check_source(const std::string& path);
// 0 when converted (or left untouched because nothing moved); 2 when a file could not be opened
// or a step the conversion needs failed. Report mode reads a source with report_source instead.
int convert_file(int size_limit, std::string path);
int count_lines(std::string_view path);
std::string display_name(std::string_view path);

}  // namespace kaldero
