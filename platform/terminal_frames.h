// What the terminal side does alike on every host: the source frames are drawn from, the pace
// of frames (about 30 a second; a frame the limit holds back is left to the drawing thread), the
// give-back at the end, and the queue of plain lines. Each host's terminal keeps one, beside what
// is its own: the choice of a terminal, the drawing thread, the drawing, the give-back's bytes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal.h"

namespace kaldero::platform::terminal {

// The host's part, called under the terminal's lock (but write_plain and now_ms).
struct host_side {
    // Sends a frame to the terminal.
    void (*draw)(const grid& cells, const cursor_wish& cursor);
    // Gives the terminal back as the run found it.
    void (*give_back)();
    // What the terminal shows is unknown from now on: the next frame draws all of it.
    void (*forget_shown)();
    // What the host's handlers noted (a resize, a give-back from a crash path); sets redraw when
    // a frame is needed for it.
    void (*take_notes)(bool& redraw);
    void (*wake_drawing_thread)();
    // Plain lines, in UTF-8, to standard output.
    void (*write_plain)(std::string_view utf8);
    long long (*now_ms)();
};

class terminal_frames {
public:
    explicit terminal_frames(host_side host) : host_(host) {}

    // The terminal's lock (lock()).
    std::mutex mutex;
    // Drawing on a terminal (decided by the host's start()).
    bool terminal = false;
    // A drawing thread draws the frames held back; it waits without a deadline while idle.
    bool drawing_thread = false;
    bool thread_idle = false;
    // The terminal shows our screen (false while it is handed back).
    bool owned = true;
    // The terminal itself needs a frame (drawn from the whole grid after a start, a resize or a
    // continue).
    bool redraw = false;

    void attach(frame_source* source);
    void detach(frame_source* source);
    void refresh_locked(bool force);
    // For the drawing thread: draws the frame whose time has come; how long to wait for the next
    // round, -1 for as long as nothing happens.
    int serve_held_back();
    // The drawing thread's rounds until quit: round() (the host's requests, then
    // serve_held_back()) under the lock, then wait() without it for the time round() gave (-1:
    // until woken).
    void drawing_rounds(const bool& quit, int (*round)(), void (*wait)(int timeout_ms));
    // Ends the drawing thread's rounds (quit set under the lock, the thread woken) and joins it;
    // false when there was none.
    bool stop_drawing(std::thread& thread, bool& quit);
    void hand_back();
    // The terminal is ours again, and shows anything: all of it is drawn again.
    void take_back();
    void finish_locked();
    void plain_line(std::string_view bytes);
    void flush_plain();
    // As at the start of a process (the host's thread stopped, the plain lines sent).
    void reset();

private:
    bool frame_wanted() const;
    void draw_frame(long long now);

    host_side host_;
    frame_source* source_ = nullptr;
    cursor_wish cursor_;
    bool drew_a_frame_ = false;
    // The end gave the terminal back below the grid, and nothing has been drawn since.
    bool left_below_ = false;
    long long last_frame_ms_ = 0;
    // Plain lines waiting for standard output. Only screen lines ever wait here: a message is in
    // the log file before it is queued, so an abrupt end loses nothing but these lines.
    std::string plain_pending_;
    long long last_plain_flush_ms_ = 0;
};

// The host's terminal.
terminal_frames& frames();

}  // namespace kaldero::platform::terminal
