// The whole string literals of one physical line, as a C compiler reads the line on its own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kaldero {

struct literal_span {
    std::size_t begin = 0;  // offset of the opening quote
    std::size_t end = 0;    // offset just behind the closing quote
    bool operator==(const literal_span&) const = default;
};

// String literals closed on the line, outside comments and character constants, whose opening
// quote does not follow a letter, digit or underscore (so L"x" and u8"x" are not listed).
std::vector<literal_span> string_literal_spans(std::string_view line);

}  // namespace kaldero
