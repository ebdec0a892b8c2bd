// The 80x25 grid of the screen, and the choice (made once) between drawing it on a terminal and
// writing plain lines.
#include "platform/screen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/screen_render.h"

namespace kaldero::platform::screen {

namespace {

// About 30 frames a second: drawing must never be what a run spends its time on.
constexpr long long frame_interval_ms = 33;

render::grid the_grid{};
bool started = false;
bool terminal = false;
render::capabilities caps;
render::terminal_view view;
render::cursor_wish cursor;
bool dirty = false;
bool drew_a_frame = false;
long long last_frame_ms = 0;
bool resize_handler_installed = false;
struct sigaction previous_resize_action {};

volatile sig_atomic_t resized = 0;
// Built at start so that a signal handler only has to write() it.
char restore_sequence[256];
std::size_t restore_size = 0;
volatile sig_atomic_t restore_ready = 0;
// Set when a signal handler gave the terminal back in the middle of the run: what the terminal
// shows, its attributes and its cursor are then unknown, perhaps even mid-sequence.
volatile sig_atomic_t given_back = 0;

const cell blank_cell{};

long long monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Set once standard output has no reader left: nothing more is written there.
bool output_gone = false;

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0 && !output_gone) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) output_gone = true;
            return;  // a terminal that went away: nothing sensible is left to do
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void on_resize(int) { resized = 1; }

// Plain lines waiting for standard output. Only screen lines ever wait here: a message is in
// the log file before it is queued, so an abrupt end loses nothing but these lines.
std::string plain_pending;
constexpr std::size_t plain_buffer_limit = 16 * 1024;
constexpr long long plain_flush_ms = 100;
long long last_plain_flush_ms = 0;

void flush_plain_lines() {
    if (plain_pending.empty()) return;
    write_all(STDOUT_FILENO, plain_pending.data(), plain_pending.size());
    plain_pending.clear();
}

// Whatever way the process ends normally, queued lines go out.
struct plain_lines_at_exit {
    ~plain_lines_at_exit() { flush_plain_lines(); }
} flush_at_exit;

// A size the terminal does not report counts as large enough.
bool terminal_large_enough() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return true;
    if (ws.ws_col == 0 && ws.ws_row == 0) return true;
    return ws.ws_col >= columns && ws.ws_row >= rows;
}

std::string give_back_sequence() {
    return caps.sgr0 + caps.cnorm + render::cursor_address(caps, 1, 24);
}

void mark(cell& c, std::uint8_t ch, std::uint8_t attr) {
    if (c.ch == ch && c.attr == attr) return;
    c.ch = ch;
    c.attr = attr;
    dirty = true;
}

void blank_grid() {
    for (auto& row : the_grid)
        for (cell& c : row) mark(c, ' ', 0x07);
}

}  // namespace

void start() {
    if (started) return;
    started = true;
    const char* term = std::getenv("TERM");
    if (!isatty(STDOUT_FILENO) || term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return;
    if (!terminal_large_enough()) {
        static const char note[] = "kaldero: terminal smaller than 80x25, writing plain lines\n";
        write_all(STDERR_FILENO, note, sizeof note - 1);
        return;
    }
    const char* no_colour = std::getenv("NO_COLOR");
    caps = render::load_capabilities(no_colour == nullptr || *no_colour == '\0');
    terminal = true;
    view = render::terminal_view{};
    dirty = true;  // the first frame clears the terminal and draws the whole grid

    std::string give_back = give_back_sequence();
    if (give_back.size() <= sizeof restore_sequence) {
        std::memcpy(restore_sequence, give_back.data(), give_back.size());
        restore_size = give_back.size();
        restore_ready = 1;
    }

    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    resize_handler_installed = sigaction(SIGWINCH, &action, &previous_resize_action) == 0;
}

void put(int column, int row, std::uint8_t attr, std::string_view bytes) {
    if (column < 1 || row < 1 || row > rows) return;
    const long long index = static_cast<long long>(row - 1) * columns + (column - 1);
    int r = static_cast<int>(index / columns);
    int c = static_cast<int>(index % columns);
    // A row's part at a time, made up beside the grid and then compared and copied whole: the
    // message window alone rewrites some six hundred cells for every message.
    static_assert(sizeof(cell) == 2 && offsetof(cell, ch) == 0 && offsetof(cell, attr) == 1,
                  "cells are made up, compared and copied as pairs of bytes");
    // The loop that interleaves characters and attribute always runs over a whole row, so that
    // the compiler can do it many cells at a time.
    bool changed = false;
    std::uint8_t chars[columns] = {};
    std::uint8_t part[2 * columns];
    while (!bytes.empty() && r < rows) {
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(columns - c));
        std::memcpy(chars, bytes.data(), n);
        for (std::size_t i = 0; i < static_cast<std::size_t>(columns); ++i) {
            part[2 * i] = chars[i];
            part[2 * i + 1] = attr;
        }
        cell* target = the_grid[r].data() + c;
        if (std::memcmp(target, part, n * sizeof(cell)) != 0) {
            std::memcpy(target, part, n * sizeof(cell));
            changed = true;
        }
        bytes.remove_prefix(n);
        c = 0;
        ++r;
    }
    if (changed) dirty = true;
    if (dirty && terminal) refresh(false);
}

void clear() {
    blank_grid();
    if (dirty && terminal) refresh(false);
}

const cell& at(int column, int row) {
    if (column < 1 || column > columns || row < 1 || row > rows) return blank_cell;
    return the_grid[row - 1][column - 1];
}

void set_cursor(int column, int row) {
    column = column < 1 ? 1 : column > columns ? columns : column;
    row = row < 1 ? 1 : row > rows ? rows : row;
    if (cursor.column == column && cursor.row == row) return;
    cursor.column = column;
    cursor.row = row;
    if (cursor.visible) dirty = true;
}

void show_cursor(bool visible) {
    if (cursor.visible == visible) return;
    cursor.visible = visible;
    dirty = true;
}

void refresh(bool force) {
    if (!terminal) {
        if (force) flush_plain_lines();
        return;
    }
    if (given_back) {
        given_back = 0;
        view = render::terminal_view{};
        dirty = true;
    }
    if (resized) {
        resized = 0;
        view.shown_valid = false;
        dirty = true;
    }
    if (!dirty) return;
    const long long now = monotonic_ms();
    if (!force && drew_a_frame && now - last_frame_ms < frame_interval_ms) return;
    std::string out;
    render::draw(the_grid, cursor, caps, view, out);
    write_all(STDOUT_FILENO, out.data(), out.size());
    dirty = false;
    drew_a_frame = true;
    last_frame_ms = now;
}

void plain_line(std::string_view bytes) {
    if (terminal) return;
    plain_pending += to_utf8(bytes);
    plain_pending += '\n';
    // One write per message would cost as much as the message itself; a reader following the
    // output still sees it within a fraction of a second.
    const long long now = monotonic_ms();
    if (plain_pending.size() >= plain_buffer_limit || now - last_plain_flush_ms >= plain_flush_ms) {
        flush_plain_lines();
        last_plain_flush_ms = now;
    }
}

bool drawing_to_terminal() { return terminal; }

void finish() {
    flush_plain_lines();
    if (terminal) {
        refresh(true);
        std::string give_back = give_back_sequence();
        write_all(STDOUT_FILENO, give_back.data(), give_back.size());
        view.current = render::pen{};
        view.column = 1;
        view.row = 24;
        view.cursor_visible = 1;
        // Anything drawn after the end leaves the terminal as given back.
        cursor = render::cursor_wish{1, 24, true};
    }
    const char* path = std::getenv("KALDERO_SCREEN_DUMP");
    if (path != nullptr && *path != '\0') {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << dump();
    }
}

std::string dump() {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(rows * (columns * 3 + 1) + 1 + rows * (columns * 2 + 1));
    for (const auto& row : the_grid) {
        for (const cell& c : row) out += glyph(c.ch);
        out += '\n';
    }
    out += '\n';
    for (const auto& row : the_grid) {
        for (const cell& c : row) {
            out += hex[c.attr >> 4];
            out += hex[c.attr & 0x0F];
        }
        out += '\n';
    }
    return out;
}

void restore_terminal_from_signal() {
    if (!restore_ready) return;
    given_back = 1;
    const int saved_errno = errno;
    const char* data = restore_sequence;
    std::size_t size = restore_size;
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    errno = saved_errno;
}

void reset_for_tests() {
    flush_plain_lines();
    blank_grid();
    if (resize_handler_installed) sigaction(SIGWINCH, &previous_resize_action, nullptr);
    resize_handler_installed = false;
    started = false;
    terminal = false;
    caps = render::capabilities{};
    view = render::terminal_view{};
    cursor = render::cursor_wish{};
    dirty = false;
    drew_a_frame = false;
    last_frame_ms = 0;
    resized = 0;
    given_back = 0;
    output_gone = false;
    restore_ready = 0;
    restore_size = 0;
}

}  // namespace kaldero::platform::screen
