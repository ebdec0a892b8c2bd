// Text as DOS reads it.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// Upper-casing as DOS does it: ASCII letters only; bytes above 127 are code page 437 and stay.
inline std::string to_upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Reads a decimal number as the N and S switches (and the record number of a get_stringx call)
// are read: leading blanks and a sign, digits up to the
// first other character, none gives 0; the low 16 bits as a signed number.
int read_switch_number(std::string_view text);

// The path with the extension of its last name (from its last dot on) replaced by `extension`
// (".TMP"), or with `extension` put behind a name that has none.
std::string with_extension(std::string_view path, std::string_view extension);

// The work name a file of ours is written under before it takes its name: the name with the
// extension TMP (with $$$ for a name that has the extension TMP already).
std::string work_name_for(std::string_view destination);

}  // namespace kaldero
