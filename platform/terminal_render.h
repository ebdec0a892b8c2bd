// Turns a grid into the bytes that make a terminal show it, given the terminal's description.
//
// Kept apart from the grid and from where the description comes from (terminfo on POSIX, fixed
// sequences on a console that takes them) so that the drawing can be checked byte for byte:
// draw() compares the grid with what the terminal shows now and sends only the changed cells,
// only the attributes that change and the cheapest cursor moves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal.h"

namespace kaldero::platform::terminal::render {

// A terminal's description: its control strings, read once. Colour strings are already
// expanded; an empty bright foreground means "bold plus the dark colour". cup is a format with
// two parameters (expanded by expand_parameters); empty means the ANSI sequence.
// The ANSI colour number of each of the PC's eight base colours (the PC counts blue as 1, ANSI
// counts red as 1).
inline constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct description {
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
description ansi_description(bool colour);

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

pen pen_for(std::uint8_t attr, const description& term);
// A description's format with two parameters expanded (by the host's terminal library).
std::string expand_parameters(const std::string& format, int p1, int p2);
// The description of the terminal on standard output (TERM's), or ANSI sequences when none is
// known.
description describe_terminal(bool colour);
// The cursor address sequence for a cell (1-based).
std::string cursor_address(const description& term, int column, int row);
// A console that takes cells rather than sequences (a Windows console without virtual-terminal
// processing): the console attribute of a PC attribute, whose bits stand where the PC has them
// but for bit 7, the PC's blink, which a console would show as a bright background (dropped);
// without colour every cell is light grey on black.
std::uint16_t console_attribute(std::uint8_t attr, bool colour);
// The UTF-16 character of a code page 437 byte's glyph (every glyph is in the BMP).
char16_t console_character(std::uint8_t byte);
// The first and last column (counted from 0) of a row whose cells differ from what is shown;
// first > last when the row is the same.
struct changed_span {
    int first = 0;
    int last = -1;
};
changed_span changed_cells(const grid& want, const grid& shown, int row);

// Appends to out what makes the terminal show `want` and the cursor as wished; updates view.
void draw(const grid& want, const cursor_wish& cursor, const description& term,
          terminal_view& view, std::string& out);

}  // namespace kaldero::platform::terminal::render
