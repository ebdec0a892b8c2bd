// The terminal the 80x25 screen is drawn on: taking it and handing it back, drawing a grid of
// cells given to it, the job-control signals, a terminal's description, and plain lines on
// standard output when it is no terminal.
//
// The grid itself belongs to the screen above: it attaches itself as a frame_source and the
// terminal draws the cells that changed from it, at most about 30 times a second. A frame the
// limit held back follows by itself within that time, whatever the run does meanwhile (drawn by
// a thread of the terminal's own, which takes the source's frame under the terminal's lock).
// Ctrl-Z hands the terminal back before the stop and the continue draws the whole screen again.
// Without a terminal (or with TERM=dumb) nothing is drawn and plain_line() writes plain lines.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kaldero::platform::terminal {

constexpr int columns = 80;
constexpr int rows = 25;

struct cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

using grid = std::array<std::array<cell, columns>, rows>;  // [row][column], counted from 0

struct cursor_wish {
    int column = 1;
    int row = 1;
    bool visible = false;
};

// What the terminal draws from. Its functions are called under the terminal's lock (lock()).
class frame_source {
public:
    // Anything changed, or held back to be laid out, since the last frame was taken.
    virtual bool changed() const = 0;
    // The grid as it is to be shown now, everything held back laid out, and where the cursor
    // is wished; what has changed counts as taken.
    virtual const grid& take_frame(cursor_wish& cursor) = 0;

protected:
    ~frame_source() = default;
};

// Decides between a terminal and plain lines, once per process; true: a terminal. A note on
// standard error tells when the terminal is smaller than 80x25.
bool start();
bool drawing_to_terminal();
// The source frames are drawn from from now on (nullptr: none; nothing is drawn). The first
// frame after an attach draws the whole screen.
void attach(frame_source* source);
// No source from now on, if `source` is still the one attached (a source going away).
void detach(frame_source* source);
// The lock under which the source's grid may change while the terminal draws it: held only on
// a terminal (without one nothing draws behind the run's back).
std::unique_lock<std::mutex> lock();
// Under lock(): draws the source's frame when the last frame is long enough ago (or always with
// force); a frame the limit holds back is left to the drawing thread.
void refresh_locked(bool force);
// refresh_locked() with the lock taken here. Without a terminal, force sends the plain lines
// still queued.
void refresh(bool force = false);
// Plain mode only: the code page 437 text as one line on standard output, in UTF-8 glyphs.
// Lines are queued and sent in batches (at least every tenth of a second while lines come, and
// by refresh(true) and finish()), so that a long run does not pay a write for every message.
void plain_line(std::string_view bytes);
// Before a call that may block (opening a file, pushing it to the disk): what the run has shown
// so far goes out first.
void before_wait();
// Under lock(): draws the last frame and gives the terminal back (attributes reset, cursor
// shown, at column 1 of the line below the grid's 25th row, scrolled in when the terminal has no
// such line), once; a frame drawn after it draws the whole screen again. Queued plain lines go
// out.
void finish_locked();
// Writes the screen's dump to the file KALDERO_SCREEN_DUMP names, when that variable is set.
void write_screen_dump(std::string_view dump);
// From a signal handler (async-signal-safe): the terminal is handed back at once, but never in
// the middle of a frame, and nothing more is drawn.
void hand_back_from_signal();
// Writes the give-back at once from wherever the process is ending abnormally (async-signal-
// safe, even in the middle of a frame); a later frame draws the whole screen again.
void restore_terminal_from_signal();
// For tests: plain mode, no terminal, no source, nothing queued; the next start() decides again.
void reset_for_tests();

}  // namespace kaldero::platform::terminal
