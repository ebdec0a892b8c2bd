// Files of ours written whole: under their work name (work_name_for), pushed to the disk, then
// renamed into place, so that a crash never leaves a partial file under the real name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace kaldero {

// False when it could not be written; *error then holds the errno of the step that failed.
bool write_whole_file(platform::disk& on, const std::string& destination, std::string_view bytes, int* error);
// The file's bytes, or nothing when it cannot be opened or read (*error the errno).
std::optional<std::string> read_whole_file(platform::disk& on, const std::string& path, int* error);

}  // namespace kaldero
