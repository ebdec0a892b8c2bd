// The 80x25 text screen as a grid of cells, and the terminal it is drawn on.
//
// All writes go into the grid with the wrapping of a PC text screen; the terminal renderer draws
// only the cells that changed, at most about 30 times a second, and a frame the limit held back
// follows by itself within that time, whatever the run does meanwhile. Ctrl-Z hands the terminal
// back before the stop and the continue draws the whole screen again. Without a terminal (or
// with TERM=dumb) nothing is drawn and plain_line() writes plain lines to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldero::platform::screen {

constexpr int columns = 80;
constexpr int rows = 25;

struct cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

// Where the PC console's services write next and in which attribute, as a program's console
// keeps it: the attribute starts as 07 and the position at (1,1) with every program start.
struct console_pen {
    std::uint8_t attribute = 0x07;
    int column = 1;
    int row = 1;
};
console_pen& pen();
// Moves the pen on behind `written` cells as a PC screen does: past column 80 to the next row,
// past the last cell it rests on the last cell, since nothing scrolls.
void advance_pen(console_pen& pen, std::size_t written);

// Decides between terminal and plain mode (once), hides nothing yet. The pen starts afresh.
void start();
// Writes bytes (code page 437 glyphs, control bytes shown as glyphs) from (column, row), counted
// from 1, in attribute attr; past column 80 the text goes on at the next row, past the last cell
// it stops.
void put(int column, int row, std::uint8_t attr, std::string_view bytes);
// put() and then set_cursor() in one step, as a console write that moves the cursor on.
void put_and_place_cursor(int column, int row, std::uint8_t attr, std::string_view bytes,
                          int cursor_column, int cursor_row);
// A console write of a field written far more often than it is seen (a line counter): the pen
// goes to (column, row), moves on behind the bytes (advance_pen()) and takes pen_attribute, and
// the cursor goes where the pen is. The cells may be held back until the grid is drawn, dumped
// or read, or a later write reaches them, and then hold what the write would have left; a later
// write of the same cells replaces it, and costs hardly more than the pen's move.
void put_deferred(int column, int row, std::uint8_t attr, std::string_view bytes,
                  std::uint8_t pen_attribute);
// Writes the `size` bytes that two numbers stand for in a field (exactly that many).
using numbers_format = void (*)(char* out, std::size_t size, int first, int second);
// put_deferred() of prefix followed by the numbers_size bytes format makes of the two numbers;
// while the field is held back they stay numbers, made into bytes only when the cells are laid
// out, so that a counter rewritten for every line costs no formatting.
void put_deferred_numbers(int column, int row, std::uint8_t attr, std::string_view prefix,
                          std::size_t numbers_size, numbers_format format, int first_number,
                          int second_number, std::uint8_t pen_attribute);
// The message window: `height` rows of `width` cells from (column, top_row), within their rows,
// that scroll up one text at a time, the newest at the bottom. A text costs the same however
// big the window is: the cells are laid out only when the grid is drawn, dumped or read (at()),
// or before a write that reaches them, and then hold what writing every row afresh at each
// text would have left: its text (cut to the width) in its attribute, the rest of the row
// blanks of attribute 00. A change of the window's place starts it empty.
void scroll_in(int column, int top_row, int width, int height, std::uint8_t attr,
               std::string_view text);
// Empties the window's texts; the grid keeps what it shows.
void forget_scrolled();
// Fills the grid with blanks of attribute 07.
void clear();
const cell& at(int column, int row);
void set_cursor(int column, int row);
void show_cursor(bool visible);
// Draws what changed when the last drawing is long enough ago (or always with force). Without
// a terminal, force sends the plain lines still queued.
void refresh(bool force = false);
// Plain mode only: the text as one line on standard output, in UTF-8 glyphs. Lines are queued
// and sent in batches (at least every tenth of a second while lines come, and by refresh(true)
// and finish()), so that a long run does not pay a write for every message.
void plain_line(std::string_view bytes);
// Before a call that may block (opening a file, pushing it to the disk): what the run has shown
// so far goes out first.
void before_wait();
bool drawing_to_terminal();
// Draws the last changes, gives the terminal back (attributes reset, cursor shown, at column 1
// of the line below the grid's 25th row, scrolled in when the terminal has no such line; the
// grid's cells stay as they are) and writes the KALDERO_SCREEN_DUMP file when that variable is
// set.
void finish();
// The grid as the dump file holds it: 25 lines of 80 UTF-8 characters, an empty line, 25 lines
// of 160 hexadecimal digits (attributes).
std::string dump();
// UTF-8 glyph of a code page 437 byte as the screen shows it.
std::string_view glyph(std::uint8_t byte);
std::string to_utf8(std::string_view bytes);
// to_utf8() of the bytes put behind out.
void append_utf8(std::string& out, std::string_view bytes);
// From a signal handler (async-signal-safe): the terminal is handed back at once, but never in
// the middle of a frame, and nothing more is drawn.
void hand_back_from_signal();
// Writes the give-back at once from wherever the process is ending abnormally (async-signal-
// safe, even in the middle of a frame); a later frame draws the whole screen again.
void restore_terminal_from_signal();
// For tests: an empty grid in plain mode, no terminal.
void reset_for_tests();

}  // namespace kaldero::platform::screen
