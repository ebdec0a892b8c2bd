// Drawing the grid on a terminal: changed cells only, minimal attribute changes, cheap moves.
#include "platform/terminal_render.h"

#include <cstdio>

#include "platform/screen.h"

namespace kaldero::platform::terminal::render {

namespace {

// Moving right by reprinting the cells in between beats a cursor address only for short gaps.
constexpr int max_reprint_gap = 4;

// Sends only the differences, so current must match the terminal's real state. A pen from pen_for
// has known set and never equals an unknown one, which forces a reset first.
void set_pen(const pen& want, const description& term, pen& current, std::string& out) {
    if (current == want) return;
    // Bold and blink have no portable "off" of their own: reset and build the pen up again.
    if (!current.known || (current.bold && !want.bold) || (current.blink && !want.blink)) {
        out += term.sgr0;
        // The reset drops the colours too, so both go back to -1 and the tests below send them
        // again, even when only blink was to end.
        current = pen{};
        current.known = true;
    }
    if (want.bold && !current.bold) out += term.bold;
    if (want.blink && !current.blink) out += term.blink;
    if (want.foreground != current.foreground && want.foreground >= 0) {
        int index = want.foreground;
        // An empty bright entry means bold over the dark colour: 12 falls back to 4. pen_for sets
        // bold only for colours 8 to 15, so the index stays within 0 to 7.
        if (want.bold && term.foreground[index].empty()) index -= 8;
        out += term.foreground[index];
    }
    if (want.background != current.background && want.background >= 0)
        out += term.background[want.background];
    current = want;
}

void move_to(int column, int row, const description& term, terminal_view& view,
             std::string& out) {
    if (view.column == column && view.row == row) return;
    // Reprinting sends what view.shown holds, so it needs a known column and a valid picture. The
    // cells in the gap already show their wanted content; printing them again only moves the
    // cursor.
    if (view.row == row && view.column > 0 && view.shown_valid && column > view.column &&
        column - view.column <= max_reprint_gap) {
        std::string gap;
        bool same_pen = true;
        for (int c = view.column; c < column && same_pen; ++c) {
            const cell& shown = view.shown[row - 1][c - 1];
            // Reprinted cells come out in the current pen, so one cell with another pen rules the
            // gap out.
            same_pen = pen_for(shown.attr, term) == view.current;
            gap += screen::glyph(shown.ch);
        }
        std::string address = cursor_address(term, column, row);
        // The lengths are bytes, not columns. On row 5, going from column 10 to 12 over ASCII
        // costs 2 bytes against 7 for ESC[5;12H, while four three-byte glyphs cost 12 and lose.
        if (same_pen && gap.size() < address.size()) {
            out += gap;
        } else {
            out += address;
        }
    } else if (view.row > 0 && view.column > 0 && column == 1 && row == view.row + 1) {
        // The test for a known row matters: unknown is 0, which would otherwise pass for the row
        // above row 1.
        out += "\r\n";
    } else if (view.row == row && view.column > 0 && column == 1) {
        out += '\r';
    } else {
        out += cursor_address(term, column, row);
    }
    view.column = column;
    view.row = row;
}

}  // namespace

description ansi_description(bool colour) {
    description term;
    term.sgr0 = "\x1b[0m";
    term.bold = "\x1b[1m";
    term.blink = "\x1b[5m";
    term.civis = "\x1b[?25l";
    term.cnorm = "\x1b[?25h";
    term.clear = "\x1b[H\x1b[2J";
    // PC colour order is blue-green-red; ANSI order is red-green-blue.
    for (int i = 0; i < 16; ++i) {
        // PC blue, 1, becomes 34; bright red, 12, becomes 90 + ansi_of_pc[4] = 91.
        int base = i < 8 ? 30 : 90;
        term.foreground[i] = "\x1b[" + std::to_string(base + ansi_of_pc[i % 8]) + "m";
    }
    for (int i = 0; i < 8; ++i)
        term.background[i] = "\x1b[" + std::to_string(40 + ansi_of_pc[i]) + "m";
    term.colour = colour;
    return term;
}

pen pen_for(std::uint8_t attr, const description& term) {
    pen p;
    p.known = true;
    // Without colour every attribute gives the same pen, so set_pen has nothing to change between
    // cells.
    if (!term.colour) return p;
    p.foreground = attr & 0x0F;
    p.background = (attr >> 4) & 0x07;
    // 0x9E gives foreground 14, background 1 and blink. Without a blink string the flag stays
    // false, so cells differing only in bit 7 share a pen.
    p.blink = (attr & 0x80) != 0 && !term.blink.empty();
    p.bold = p.foreground >= 8 && term.foreground[p.foreground].empty();
    return p;
}

std::string cursor_address(const description& term, int column, int row) {
    // cup takes the row first and counts both from 0; the ANSI sequence below counts from 1.
    if (!term.cup.empty()) return expand_parameters(term.cup, row - 1, column - 1);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
    return buffer;
}

std::uint16_t console_attribute(std::uint8_t attr, bool colour) {
    return colour ? static_cast<std::uint16_t>(attr & 0x7F) : std::uint16_t{0x07};
}

char16_t console_character(std::uint8_t byte) {
    const std::string_view utf8 = screen::glyph(byte);
    const auto unit = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
    char32_t point = 0;
    if (utf8.size() == 1)
        point = unit(0);
    else if (utf8.size() == 2)
        point = ((unit(0) & 0x1F) << 6) | (unit(1) & 0x3F);
    else
        point = ((unit(0) & 0x0F) << 12) | ((unit(1) & 0x3F) << 6) | (unit(2) & 0x3F);
    // The bytes E2 94 80 give 0x2000 | 0x500 | 0 = 0x2500.
    return static_cast<char16_t>(point);
}

changed_span changed_cells(const grid& want, const grid& shown, int row) {
    const auto& w = want[static_cast<std::size_t>(row)];
    const auto& s = shown[static_cast<std::size_t>(row)];
    const auto same = [&](int c) {
        const auto i = static_cast<std::size_t>(c);
        return w[i].ch == s[i].ch && w[i].attr == s[i].attr;
    };
    changed_span span;
    int first = 0;
    while (first < columns && same(first)) ++first;
    if (first == columns) return span;
    // Column first is known to differ, so the backward scan stops there at the latest and needs no
    // bound. Differences at 5 and 9 give the span 5 to 9, unchanged cells between them included.
    int last = columns - 1;
    while (same(last)) --last;
    span.first = first;
    span.last = last;
    return span;
}

void draw(const grid& want, const cursor_wish& cursor, const description& term,
          terminal_view& view, std::string& out) {
    // Hide the cursor while drawing so that it does not flicker across the screen.
    auto hide_cursor = [&] {
        if (view.cursor_visible != 0) {
            out += term.civis;
            view.cursor_visible = 0;
        }
    };
    if (!view.shown_valid) {
        hide_cursor();
        // Cleared with the default colours; every cell is drawn in its own colours below.
        out += term.sgr0;
        view.current = pen{};
        view.current.known = true;
        out += term.clear;
        view.column = 1;
        view.row = 1;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const cell& w = want[r][c];
            cell& shown = view.shown[r][c];
            if (view.shown_valid && shown.ch == w.ch && shown.attr == w.attr) continue;
            hide_cursor();
            move_to(c + 1, r + 1, term, view, out);
            set_pen(pen_for(w.attr, term), term, view.current, out);
            out += screen::glyph(w.ch);
            shown = w;
            // After the last column terminals differ (wrap now, or wrap pending): position unknown.
            if (c + 1 == columns) {
                view.column = 0;
                view.row = 0;
            } else {
                ++view.column;
            }
        }
    }
    view.shown_valid = true;
    if (cursor.visible) {
        move_to(cursor.column, cursor.row, term, view, out);
        // A second draw with the same grid and cursor wish adds nothing to out: no cell differs,
        // the cursor is in place and already visible.
        if (view.cursor_visible != 1) out += term.cnorm;
        view.cursor_visible = 1;
    } else {
        hide_cursor();
    }
}

}  // namespace kaldero::platform::terminal::render
