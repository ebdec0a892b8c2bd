// The pass over one C file: every literal that may leave it becomes get_stringx(N,M).
#pragma once

#include <string>
#include <string_view>

#include "common/step_result.h"
#include "convert/pass_context.h"

namespace kaldero {

// The start of every pass over one source, converting or reporting: the file's counts back to
// 0, a conversion of it still waiting put in place, its lines counted into
// the pass's counts (file_lines), and a check that it opens and reads to its end. Goes through when
// the pass may go on; fails when not (said in the log); interrupted at a pending signal.
step_result check_source(pass_context& pass, const std::string& path);
// Goes through when converted (or left untouched because nothing moved); fails when a file could
// not be opened or a step the conversion needs failed; interrupted at a pending signal (the
// source untouched). The literals the run's exclusion lists name stay. Report mode reads a
// source with report_source instead.
step_result convert_file(pass_context& pass, int size_limit, std::string path);
int count_lines(message_log& messages, std::string_view path);
std::string display_name(std::string_view path);

}  // namespace kaldero
