// Drawing the grid on a terminal: changed cells only, minimal attribute changes, cheap moves.
#include "platform/screen_render.h"

#include <cstdio>

namespace kaldero::platform::screen::render {

namespace {

// Moving right by reprinting the cells in between beats a cursor address only for short gaps.
constexpr int max_reprint_gap = 4;

void set_pen(const pen& want, const capabilities& caps, pen& current, std::string& out) {
    if (current == want) return;
    // Bold and blink have no portable "off" of their own: reset and build the pen up again.
    if (!current.known || (current.bold && !want.bold) || (current.blink && !want.blink)) {
        out += caps.sgr0;
        current = pen{};
        current.known = true;
    }
    if (want.bold && !current.bold) out += caps.bold;
    if (want.blink && !current.blink) out += caps.blink;
    if (want.foreground != current.foreground && want.foreground >= 0) {
        int index = want.foreground;
        if (want.bold && caps.foreground[index].empty()) index -= 8;
        out += caps.foreground[index];
    }
    if (want.background != current.background && want.background >= 0)
        out += caps.background[want.background];
    current = want;
}

void move_to(int column, int row, const capabilities& caps, terminal_view& view,
             std::string& out) {
    if (view.column == column && view.row == row) return;
    if (view.row == row && view.column > 0 && view.shown_valid && column > view.column &&
        column - view.column <= max_reprint_gap) {
        std::string gap;
        bool same_pen = true;
        for (int c = view.column; c < column && same_pen; ++c) {
            const cell& shown = view.shown[row - 1][c - 1];
            same_pen = pen_for(shown.attr, caps) == view.current;
            gap += glyph(shown.ch);
        }
        std::string address = cursor_address(caps, column, row);
        if (same_pen && gap.size() < address.size()) {
            out += gap;
        } else {
            out += address;
        }
    } else if (view.row > 0 && view.column > 0 && column == 1 && row == view.row + 1) {
        out += "\r\n";
    } else if (view.row == row && view.column > 0 && column == 1) {
        out += '\r';
    } else {
        out += cursor_address(caps, column, row);
    }
    view.column = column;
    view.row = row;
}

}  // namespace

capabilities ansi_capabilities(bool colour) {
    capabilities caps;
    caps.sgr0 = "\x1b[0m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.civis = "\x1b[?25l";
    caps.cnorm = "\x1b[?25h";
    caps.clear = "\x1b[H\x1b[2J";
    // PC colour order is blue-green-red; ANSI order is red-green-blue.
    for (int i = 0; i < 16; ++i) {
        int base = i < 8 ? 30 : 90;
        caps.foreground[i] = "\x1b[" + std::to_string(base + ansi_of_pc[i % 8]) + "m";
    }
    for (int i = 0; i < 8; ++i)
        caps.background[i] = "\x1b[" + std::to_string(40 + ansi_of_pc[i]) + "m";
    caps.colour = colour;
    return caps;
}

pen pen_for(std::uint8_t attr, const capabilities& caps) {
    pen p;
    p.known = true;
    if (!caps.colour) return p;
    p.foreground = attr & 0x0F;
    p.background = (attr >> 4) & 0x07;
    p.blink = (attr & 0x80) != 0 && !caps.blink.empty();
    p.bold = p.foreground >= 8 && caps.foreground[p.foreground].empty();
    return p;
}

std::string cursor_address(const capabilities& caps, int column, int row) {
    if (!caps.cup.empty()) return expand_terminfo(caps.cup, row - 1, column - 1);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
    return buffer;
}

void draw(const grid& want, const cursor_wish& cursor, const capabilities& caps,
          terminal_view& view, std::string& out) {
    // Hide the cursor while drawing so that it does not flicker across the screen.
    auto hide_cursor = [&] {
        if (view.cursor_visible != 0) {
            out += caps.civis;
            view.cursor_visible = 0;
        }
    };
    if (!view.shown_valid) {
        hide_cursor();
        // Cleared with the default colours; every cell is drawn in its own colours below.
        out += caps.sgr0;
        view.current = pen{};
        view.current.known = true;
        out += caps.clear;
        view.column = 1;
        view.row = 1;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const cell& w = want[r][c];
            cell& shown = view.shown[r][c];
            if (view.shown_valid && shown.ch == w.ch && shown.attr == w.attr) continue;
            hide_cursor();
            move_to(c + 1, r + 1, caps, view, out);
            set_pen(pen_for(w.attr, caps), caps, view.current, out);
            out += glyph(w.ch);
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
        move_to(cursor.column, cursor.row, caps, view, out);
        if (view.cursor_visible != 1) out += caps.cnorm;
        view.cursor_visible = 1;
    } else {
        hide_cursor();
    }
}

}  // namespace kaldero::platform::screen::render
