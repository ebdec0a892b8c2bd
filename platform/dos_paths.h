// The DOS spelling of a path taken apart, the same on every host (the host's paths.cpp joins
// the parts its own way).
#pragma once

#include <string_view>
#include <vector>

namespace kaldero::platform {

inline bool is_dos_separator(char c) { return c == '\\' || c == '/'; }

// The upper-case drive letter of a path that starts with "X:", else 0.
char drive_letter(std::string_view dos_path);

// The directory KALDERO_DRIVE_X names for the drive, or nullptr.
const char* drive_directory(char letter);

// The components of a path, without the separators between them (a run of them counts as one).
std::vector<std::string_view> components_of(std::string_view rest);

// The last name of a DOS path as spelled: behind its last separator, or behind a drive "X:"
// that stands for a directory.
std::string_view last_dos_name(std::string_view dos_path);

}  // namespace kaldero::platform
