// Coloured text at screen positions, boxes, and the speaker.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/printf_format.h"
#include "screen/console_screen.h"

namespace kaldero {

// Formatted text at (column, row) in foreground on background; afterwards the background is 0
// again and the foreground stays. The formatted text is written literally.
void print_at(console_screen& screen, int foreground, int background, int column, int row, const char* format, ...)
    KALDERO_PRINTF_FORMAT(6, 7);
// The same for a text that is not a format.
void print_text_at(console_screen& screen, int foreground, int background, int column, int row, std::string_view text);
// The attribute of a write in foreground on background. Setting the background and then the
// foreground leaves no bit of the attribute the pen held before.
constexpr std::uint8_t field_attribute(int foreground, int background) {
    return static_cast<std::uint8_t>(((background & 0x07) << 4) | (foreground & 0x8F));
}
// The pen's attribute after a write in `attribute`: the background is 0 again.
constexpr std::uint8_t after_field(std::uint8_t attribute) { return static_cast<std::uint8_t>(attribute & 0x8F); }
// print_text_at() of a status field rewritten far more often than it is seen: its cells may
// reach the screen only when it is drawn, dumped or read (console_screen::put_deferred). It
// is written for every line, so it is inline down to the screen's single call.
inline void print_field_at(console_screen& screen, int foreground, int background, int column, int row, std::string_view text) {
    const std::uint8_t attribute = field_attribute(foreground, background);
    screen.put_deferred(column, row, attribute, text, after_field(attribute));
}
// print_field_at() of prefix and the numbers_size bytes format makes of two numbers, which it
// makes only when the cells are laid out.
inline void print_field_numbers_at(console_screen& screen, int foreground, int background, int column, int row,
                                   std::string_view prefix, std::size_t numbers_size, numbers_format format,
                                   int first, int second) {
    const std::uint8_t attribute = field_attribute(foreground, background);
    screen.put_deferred_numbers(column, row, attribute, prefix, numbers_size, format, first, second,
                                after_field(attribute));
}
void print_field_format_at(console_screen& screen, int foreground, int background, int column, int row,
                           const char* format, ...) KALDERO_PRINTF_FORMAT(6, 7);
void draw_box(console_screen& screen, int colour, int left, int right, int top, int bottom, int style);
void beep();

// The whole text a printf format makes of its arguments, however long it is.
std::string format_text(const char* format, va_list args)
    KALDERO_PRINTF_FORMAT(1, 0);

// Six glyphs per style: top-left, top-right, bottom-left, bottom-right, vertical, horizontal.
extern const std::array<std::array<std::uint8_t, 6>, 40> box_styles;

// Console services of the run's start and end.
void console_set_foreground(console_screen& screen, int colour);
void console_set_background(console_screen& screen, int colour);
void console_move_cursor(console_screen& screen, int column, int row);
// Writes at the cursor in the current attribute; the cursor advances behind the text.
void console_write(console_screen& screen, std::string_view text);
void console_clear(console_screen& screen);
void console_hide_cursor(console_screen& screen);
void console_show_cursor(console_screen& screen);

}  // namespace kaldero
