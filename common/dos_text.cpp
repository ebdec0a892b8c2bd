/*
 * Parses switch numbers and derives file names by string work alone, touching no disk and keeping
 * no state; work_name_for relies on with_extension for both of its candidates.
 */
#include "common/dos_text.h"

#include <cstdint>

namespace kaldero {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int read_switch_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Only the low 16 bits are kept, so the arithmetic may wrap without changing them.
    std::uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    }
    // Negating modulo 65536 keeps the low bits right: "-32768" leaves 32768 here and returns
    // -32768, while "40000" wraps to -25536.
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

std::string with_extension(std::string_view path, std::string_view extension) {
    const std::size_t separator = path.find_last_of("\\/:");
    const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind('.');
    // A dot in front of the last name belongs to a directory, so "A.B\NAME" is kept whole and
    // becomes "A.B\NAME.TMP".
    const std::string_view stem = dot == std::string_view::npos || dot < name_start ? path : path.substr(0, dot);
    return std::string(stem) + std::string(extension);
}

std::string work_name_for(std::string_view destination) {
    std::string work = with_extension(destination, ".TMP");
    return work == destination ? with_extension(destination, ".$$$") : work;
}

}  // namespace kaldero
