#include "platform/directory_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/paths.h"

namespace kaldero::platform {

std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) {
    std::string host = dos_dir.empty() ? std::string(".") : host_path(dos_dir);
    if (host.empty()) return std::nullopt;
    DIR* d = opendir(host.c_str());
    if (d == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = readdir(d)) {
        const std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        // The entry's own type answers for a plain file; a link, or a file system that does not
        // tell the type, is looked at (links followed).
        if (entry->d_type == DT_REG) {
            names.push_back(name);
            continue;
        }
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::stat((host + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kaldero::platform
