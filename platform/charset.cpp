#include "platform/charset.h"

#include <array>
#include <unordered_map>

#include "platform/screen.h"

namespace kaldero::platform {

namespace {

// Decodes a glyph of the screen's table back to its code point.
char32_t code_point_of(std::string_view utf8) {
    auto c = next_utf8_char(utf8, 0);
    return c ? c->code_point : 0;
}

const std::unordered_map<char32_t, std::uint8_t>& glyph_bytes() {
    static const std::unordered_map<char32_t, std::uint8_t> table = [] {
        std::unordered_map<char32_t, std::uint8_t> t;
        // From 255 down, so that where two bytes share a glyph (0 and 32 are both a blank) the
        // lower byte wins; 0 is taken out below.
        for (int b = 255; b >= 1; --b) t[code_point_of(screen::glyph(static_cast<std::uint8_t>(b)))] = b;
        return t;
    }();
    return table;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) { return screen::to_utf8(bytes); }

std::optional<utf8_char> next_utf8_char(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return utf8_char{lead, 1};
    std::size_t size = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + size > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no characters.
    static constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[size] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return utf8_char{cp, size};
}

std::optional<std::uint8_t> cp437_byte(char32_t code_point) {
    if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
    const auto& table = glyph_bytes();
    if (auto it = table.find(code_point); it != table.end()) return it->second;
    return std::nullopt;
}

}  // namespace kaldero::platform
