// Code page 437 bytes as the glyphs a PC text screen shows them, in UTF-8: every byte a glyph of
// its own, the control range included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kaldero::platform::screen {

// UTF-8 glyph of a code page 437 byte as the screen shows it.
std::string_view glyph(std::uint8_t byte);
std::string to_utf8(std::string_view bytes);
// to_utf8() of the bytes put behind out.
void append_utf8(std::string& out, std::string_view bytes);

}  // namespace kaldero::platform::screen
