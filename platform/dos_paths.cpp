/*
 * Takes DOS paths apart as text; the host is asked for nothing but the environment variable that
 * maps a drive to a directory. The views handed back point into the caller's path, so they live
 * only as long as its characters do.
 */
#include "platform/dos_paths.h"

#include <cstdlib>
#include <string>

namespace kaldero::platform {

char drive_letter(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return 0;
    const char c = path[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c : 0;
}

const char* drive_directory(char letter) {
    const std::string variable = std::string("KALDERO_DRIVE_") + letter;
    const char* mapped = std::getenv(variable.c_str());
    // A variable set to nothing counts as unset, so callers need only test for nullptr.
    return mapped != nullptr && *mapped != '\0' ? mapped : nullptr;
}

std::vector<std::string_view> components_of(std::string_view rest) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (is_dos_separator(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !is_dos_separator(rest[end])) ++end;
        parts.push_back(rest.substr(i, end - i));
        i = end;
    }
    return parts;
}

std::string_view last_dos_name(std::string_view dos_path) {
    const std::size_t cut = dos_path.find_last_of("\\/");
    if (cut != std::string_view::npos) return dos_path.substr(cut + 1);
    const char letter = drive_letter(dos_path);
    // With a directory set for C, "C:X.TXT" gives "X.TXT"; without one the whole "C:X.TXT" is the
    // name.
    return letter != 0 && drive_directory(letter) != nullptr ? dos_path.substr(2) : dos_path;
}

}  // namespace kaldero::platform
