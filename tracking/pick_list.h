// Lines of STR_FILE.LST, and the small text helpers the passes over it share.
#pragma once

#include <string>

#include "driver/dos_text.h"
#include "platform/text_files.h"

namespace kaldero {

inline constexpr const char* pick_list_name = "STR_FILE.LST";

// The next line whole, however long, with its line end removed. False at the end of the file.
bool read_whole_line(platform::text_reader& reader, std::string& line);

}  // namespace kaldero
