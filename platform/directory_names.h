// The names a directory holds, for the few parts that look at a whole directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldero::platform {

// The names of the regular files in the directory (links to regular files included), spelled
// as on disk and sorted byte-wise; nothing when the directory cannot be read. An empty path is
// the working directory.
std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir);

}  // namespace kaldero::platform
