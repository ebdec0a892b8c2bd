/*
 * Lists the regular files of a DOS directory through a Windows wildcard search, sorted by name.
 * Directories, the entries "." and ".." among them, are left out, and links are judged by their
 * target.
 */
#include "platform/directory_names.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/windows/win32.h"

namespace kaldero::platform {

std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) {
    std::string host = dos_dir.empty() ? std::string(".") : host_path(dos_dir);
    if (host.empty()) return std::nullopt;
    // After a bare drive such as "C:" a backslash would turn its current directory into its root.
    const std::string pattern =
        host.back() == '\\' || host.back() == ':' ? host + "*" : host + "\\*";
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(win32::native(pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // No match is an empty list; other errors give nullopt.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
        return std::nullopt;
    }
    std::vector<std::string> names;
    do {
        const std::string name = win32::narrow(found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // A link to a regular file counts as one, as on POSIX; a dangling one does not.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            entry_facts target;
            // Dropping the final "*" leaves the directory prefix with its separator.
            const std::string path = pattern.substr(0, pattern.size() - 1) + name;
            if (!win32::look(path, target, true) || target.kind != entry_kind::regular) continue;
        }
        names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kaldero::platform
