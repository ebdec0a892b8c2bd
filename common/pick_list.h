// STR_FILE.LST, the pick list: one C file name per line, read whole.
#pragma once

#include "common/dos_text.h"
#include "common/text_files.h"

namespace kaldero {

inline constexpr const char* pick_list_name = "STR_FILE.LST";

}  // namespace kaldero
