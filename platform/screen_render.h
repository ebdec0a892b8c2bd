// The terminal side of the screen: turns the grid into the bytes that make a terminal show it.
//
// Kept apart from the grid and from terminfo so that the drawing can be checked byte for byte:
// draw() compares the grid with what the terminal shows now and sends only the changed cells,
// only the attributes that change and the cheapest cursor moves.
#pragma once

#include <array>
#include <string>

#include "platform/screen.h"

namespace kaldero::platform::screen::render {

using grid = std::array<std::array<cell, columns>, rows>;  // [row][column], counted from 0

// Terminal control strings, read once. Colour strings are already expanded; an empty bright
// foreground means "bold plus the dark colour". cup is a terminfo format (expanded with its
// parameters); empty means the ANSI sequence.
// The ANSI colour number of each of the PC's eight base colours (the PC counts blue as 1, ANSI
// counts red as 1).
inline constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct capabilities {
    std::string cup;
    std::string sgr0;
    std::string bold;
    std::string blink;
    std::string civis;
    std::string cnorm;
    std::string clear;
    std::array<std::string, 16> foreground;  // PC colour index -> sequence
    std::array<std::string, 8> background;
    bool colour = true;                      // false: every attribute draws as plain text
};

// ANSI/ECMA-48 sequences with 16 foreground colours, for terminals terminfo does not describe.
capabilities ansi_capabilities(bool colour);

// The drawing state the terminal is in, as far as we know it.
struct pen {
    int foreground = -1;  // PC colour 0-15, -1 the terminal's default
    int background = -1;  // PC colour 0-7, -1 the terminal's default
    bool bold = false;
    bool blink = false;
    bool known = false;
    bool operator==(const pen&) const = default;
};

struct terminal_view {
    grid shown{};
    bool shown_valid = false;  // false: clear the terminal and draw every cell
    pen current;
    int column = 0;            // cursor, counted from 1; 0 when unknown
    int row = 0;
    int cursor_visible = -1;   // -1 unknown
};

struct cursor_wish {
    int column = 1;
    int row = 1;
    bool visible = false;
};

pen pen_for(std::uint8_t attr, const capabilities& caps);
// A terminfo string with two parameters expanded (kept in the one file that sees terminfo).
std::string expand_terminfo(const std::string& format, int p1, int p2);
// The terminal description of TERM, or ANSI sequences when terminfo does not have it.
capabilities load_capabilities(bool colour);
// The cursor address sequence for a cell (1-based).
std::string cursor_address(const capabilities& caps, int column, int row);
// Appends to out what makes the terminal show `want` and the cursor as wished; updates view.
void draw(const grid& want, const cursor_wish& cursor, const capabilities& caps,
          terminal_view& view, std::string& out);

}  // namespace kaldero::platform::screen::render
