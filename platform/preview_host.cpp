/*
 * Names numbered copies inside a directory and expresses one host path relative to another, using
 * the host's separator.
 */
#include "platform/preview_host.h"

#include <string>

#include "platform/paths.h"

namespace kaldero::platform::preview {

namespace {

// The separator the host joins the names of a host path with.
#ifdef _WIN32
constexpr char host_separator = '\\';
#else
constexpr char host_separator = '/';
#endif

}  // namespace

std::string copy_path(const std::string& directory, unsigned number) {
    return directory + host_separator + std::to_string(number);
}

std::string relative_host_path(std::string_view dos_directory, std::string_view dos_path) {
    std::string dir = host_path(dos_directory);
    const std::string path = host_path(dos_path);
    // With the separator added, "SRC" becomes "SRC/" and cannot match "SRCOLD/a.c"; a path outside
    // the directory is returned whole.
    if (!dir.empty() && dir.back() != host_separator) dir += host_separator;
    if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return path;
    return path.substr(dir.size());
}

}  // namespace kaldero::platform::preview
