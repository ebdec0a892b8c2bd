// Texts between code page 437 and the character sets of other programs' files.
//
// The program keeps every text as code page 437 bytes. A file for other tools (a PO file) holds
// them as UTF-8, each byte as the glyph a DOS screen shows for it, the control bytes included;
// reading such a file back gives each glyph its byte again. Other character sets reach UTF-8
// through the system's converter (iconv on a POSIX host; on Windows the code pages the system
// has, and code page 437 through the screen's own table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaldero::platform {

// Every byte as its screen glyph in UTF-8 (byte 3 is U+2665, 0xFF U+00A0).
std::string cp437_to_utf8(std::string_view bytes);

// One character of a UTF-8 text: its code point and how many bytes it took; nothing when the
// bytes at `at` are no well-formed UTF-8.
struct utf8_char {
    char32_t code_point = 0;
    std::size_t size = 0;
};
std::optional<utf8_char> next_utf8_char(std::string_view text, std::size_t at);

// The code page 437 byte of a character: the byte whose glyph it is, or the ASCII character
// itself (a tab or a line feed a tool wrote as such gives its byte). Nothing for a character code
// page 437 lacks; U+0000 gives 0, which no text may hold.
std::optional<std::uint8_t> cp437_byte(char32_t code_point);

// The bytes in `charset` as UTF-8; nothing when the system knows no such character set (error
// says so) or the bytes are not text of it (error names the offset).
std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes,
                                           std::string& error);

}  // namespace kaldero::platform
