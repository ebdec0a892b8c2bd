#include "screen/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/speaker.h"

namespace kaldero {

namespace {

// Bits 0-3 are the colour, bit 7 the blink; the background bits stay.
std::uint8_t with_foreground(std::uint8_t attribute, int colour) {
    return static_cast<std::uint8_t>((attribute & 0x70) | (colour & 0x8F));
}

std::uint8_t with_background(std::uint8_t attribute, int colour) {
    return static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

}  // namespace

// The text may be longer than any fixed buffer (a long string-file name, a long directory), so
// it is measured first and held whole.
std::string format_text(const char* format, va_list args) {
    char small[160];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return {};
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<std::size_t>(length));
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

const std::array<std::array<std::uint8_t, 6>, 40> box_styles = {{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},  // 1 single line
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},  // 2 double line
    {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},  // 3 double vertical, single horizontal
    {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},  // 4 single vertical, double horizontal
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},  // 5 small square
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // 6 full block
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},  // 7 light shade
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},  // 8 medium shade
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},  // 9 dark shade
    {0x2B, 0x2B, 0x2B, 0x2B, 0x7C, 0x2D},  // 10 plus corners, bar and dash edges
    {0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B},  // 11 plus
    {0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D},  // 12 dash
    {0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D},  // 13 equals sign
    {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A},  // 14 asterisk
    {0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E},  // 15 full stop
    {0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E},  // 16 tilde
    {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA},  // 17 middle dot
    {0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC},  // 18 infinity
    {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8},  // 19 degree sign
    {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},  // 20 identical-to sign
    {0xAD, 0xAD, 0xAD, 0xAD, 0x21, 0x21},  // 21 inverted exclamation corners, exclamation edges
    {0xA8, 0xA8, 0xA8, 0xA8, 0x3F, 0x3F},  // 22 inverted question corners, question-mark edges
    {0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F},  // 23 slash
    {0x23, 0x23, 0x23, 0x23, 0x23, 0x23},  // 24 number sign
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},  // 25 intersection
    {0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB},  // 26 square root
    {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA},  // 27 capital omega
    {0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9},  // 28 capital theta
    {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8},  // 29 capital phi
    {0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7},  // 30 small tau
    {0x9F, 0x9F, 0x9F, 0x9F, 0x9F, 0x9F},  // 31 florin
    {0x24, 0x24, 0x24, 0x24, 0x9B, 0x9B},  // 32 dollar corners, cent edges
    {0x91, 0x91, 0x91, 0x91, 0x91, 0x91},  // 33 small ae
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // 34 house
    {0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A},  // 35 colon
    {0x25, 0x25, 0x25, 0x25, 0x25, 0x25},  // 36 percent sign
    {0x25, 0x25, 0x25, 0x25, 0x3A, 0x3A},  // 37 percent corners, colon edges
    {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C},  // 38 backslash
    {0x60, 0x60, 0x60, 0x60, 0x27, 0x27},  // 39 grave-accent corners, apostrophe edges
    {0x27, 0x27, 0x27, 0x27, 0x60, 0x60},  // 40 apostrophe corners, grave-accent edges
}};

void console_set_foreground(console_screen& screen, int colour) {
    screen.pen().attribute = with_foreground(screen.pen().attribute, colour);
}

void console_set_background(console_screen& screen, int colour) {
    screen.pen().attribute = with_background(screen.pen().attribute, colour);
}

void console_move_cursor(console_screen& screen, int column, int row) {
    screen.pen().column = column;
    screen.pen().row = row;
    screen.set_cursor(column, row);
}

void console_write(console_screen& screen, std::string_view text) {
    console_pen& pen = screen.pen();
    const int column = pen.column;
    const int row = pen.row;
    advance_pen(pen, text.size());
    screen.put_and_place_cursor(column, row, pen.attribute, text, pen.column, pen.row);
}

void console_clear(console_screen& screen) { screen.clear(); }

void console_hide_cursor(console_screen& screen) { screen.show_cursor(false); }

void console_show_cursor(console_screen& screen) { screen.show_cursor(true); }

void print_text_at(console_screen& screen, int foreground, int background, int column, int row,
                   std::string_view text) {
    console_set_background(screen, background);
    console_set_foreground(screen, foreground);
    // The cursor passes through (column, row) only within the write, which places it behind
    // the text.
    screen.pen().column = column;
    screen.pen().row = row;
    console_write(screen, text);
    console_set_background(screen, 0);
}

void print_field_format_at(console_screen& screen, int foreground, int background, int column, int row,
                           const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    print_field_at(screen, foreground, background, column, row, text);
}

void print_at(console_screen& screen, int foreground, int background, int column, int row, const char* format,
              ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    print_text_at(screen, foreground, background, column, row, text);
}

void draw_box(console_screen& screen, int colour, int left, int right, int top, int bottom, int style) {
    if (style > 40) style = 40;
    if (style < 1) style = 1;
    const auto& glyphs = box_styles[static_cast<std::size_t>(style - 1)];
    auto glyph_at = [&screen, colour](int column, int row, std::uint8_t glyph) {
        const char ch = static_cast<char>(glyph);
        print_text_at(screen, colour, 0, column, row, std::string_view(&ch, 1));
    };
    const std::uint8_t top_left = glyphs[0], top_right = glyphs[1], bottom_left = glyphs[2],
                       bottom_right = glyphs[3], vertical = glyphs[4], horizontal = glyphs[5];

    // The order matters where edges meet in a degenerate box: later glyphs win the cell.
    glyph_at(left, top, top_left);
    glyph_at(left, bottom, bottom_left);
    for (int column = left + 1; column <= right - 1; ++column) {
        glyph_at(column, top, horizontal);
        glyph_at(column, bottom, horizontal);
    }
    glyph_at(right, top, top_right);
    glyph_at(right, bottom, bottom_right);
    for (int row = top + 1; row <= bottom - 1; ++row) {
        glyph_at(left, row, vertical);
        glyph_at(right, row, vertical);
    }
}

void beep() {
    static constexpr int tones[] = {1500, 1000, 1500, 1000};
    platform::speaker::play(tones, 100);
}

}  // namespace kaldero
