// Report mode: references without strings, and strings without references.
#pragma once

#include <string>
#include <string_view>

#include "common/step_result.h"
#include "convert/pass_context.h"

namespace kaldero {

// Goes through when the file was read to its end; fails when it cannot be opened or read.
// `file_lines` is its count of lines, shown with each line number.
step_result report_file(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                        int file_lines, std::string path);
// The pass of report mode over one source: check_source, then report_file.
step_result report_source(pass_context& pass, const std::string& path);
// The record number of the last get_stringx call of text; before receives the text in front
// of that call.
int stringx_index(std::string_view text, std::string& before);
// The strings of the string file no C file of the pick list refers to. Fails when a file could
// not be read (said): the run ends then; interrupted at a pending signal.
step_result report_unreferenced(strfile_table& files, message_log& messages,
                                const RunSettings& run_settings);

}  // namespace kaldero
