// Upper-casing as DOS does it: ASCII letters only; bytes above 127 are code page 437 and stay.
#pragma once

#include <string>

namespace kaldero {

inline std::string to_upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace kaldero
