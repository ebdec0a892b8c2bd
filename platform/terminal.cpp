// What the terminal side does alike on every host.
#include "platform/terminal.h"

#include <cstdlib>
#include <fstream>

#include "platform/screen.h"
#include "platform/terminal_frames.h"

namespace kaldero::platform::terminal {

namespace {

// About 30 frames a second: drawing must never be what a run spends its time on.
constexpr long long frame_interval_ms = 33;

constexpr std::size_t plain_buffer_limit = 16 * 1024;
constexpr long long plain_flush_ms = 100;

}  // namespace

bool terminal_frames::frame_wanted() const { return redraw || (source_ != nullptr && source_->changed()); }

// The source's frame, when it changed or the terminal needs one.
void terminal_frames::draw_frame(long long now) {
    if (source_ == nullptr) return;
    const bool changed = source_->changed();
    const grid& cells = source_->take_frame(cursor_);
    if (!changed && !redraw) return;
    host_.draw(cells, cursor_);
    redraw = false;
    drew_a_frame_ = true;
    left_below_ = false;
    last_frame_ms_ = now;
}

void terminal_frames::attach(frame_source* source) {
    source_ = source;
    if (terminal && source_ != nullptr) redraw = true;
}

void terminal_frames::detach(frame_source* source) {
    if (source_ == source) source_ = nullptr;
}

// Draws what changed when the last frame is long enough ago (or always with force); a frame
// held back is left to the drawing thread.
void terminal_frames::refresh_locked(bool force) {
    if (!terminal) return;
    host_.take_notes(redraw);
    if (!owned || !frame_wanted()) return;
    // A drawing thread that waits for its next frame's time draws it then: no need to read the
    // clock for every write.
    if (!force && drew_a_frame_ && !thread_idle && drawing_thread) return;
    const long long now = host_.now_ms();
    if (!force && drew_a_frame_ && now - last_frame_ms_ < frame_interval_ms) {
        if (thread_idle) {
            thread_idle = false;
            host_.wake_drawing_thread();
        }
        return;
    }
    draw_frame(now);
}

int terminal_frames::serve_held_back() {
    host_.take_notes(redraw);
    if (!owned || !frame_wanted()) return -1;
    const long long now = host_.now_ms();
    const long long wait = last_frame_ms_ + frame_interval_ms - now;
    if (drew_a_frame_ && wait > 0) return static_cast<int>(wait);
    draw_frame(now);
    return -1;
}

void terminal_frames::drawing_rounds(const bool& quit, int (*round)(), void (*wait)(int timeout_ms)) {
    std::unique_lock guard(mutex);
    while (!quit) {
        int timeout = -1;
        try {
            timeout = round();
        } catch (...) {
            // A frame that could not be made (no memory) is tried again with the next change.
        }
        thread_idle = timeout < 0;
        guard.unlock();
        wait(timeout);
        guard.lock();
    }
}

bool terminal_frames::stop_drawing(std::thread& thread, bool& quit) {
    if (!thread.joinable()) return false;
    {
        std::lock_guard guard(mutex);
        quit = true;
    }
    host_.wake_drawing_thread();
    thread.join();
    drawing_thread = false;
    return true;
}

void terminal_frames::hand_back() {
    if (!owned) return;
    host_.give_back();
    owned = false;
}

void terminal_frames::take_back() {
    owned = true;
    host_.forget_shown();
    redraw = true;
}

void terminal_frames::finish_locked() {
    flush_plain();
    if (!terminal) return;
    refresh_locked(true);
    // Once only: every give-back moves the terminal's cursor down a line.
    if (owned && !left_below_) {
        hand_back();
        left_below_ = true;
        // Anything drawn after the end draws the whole screen again: the terminal may have
        // scrolled under the cells it showed.
        owned = true;
        host_.forget_shown();
    }
}

void terminal_frames::plain_line(std::string_view bytes) {
    if (terminal) return;
    screen::append_utf8(plain_pending_, bytes);
    plain_pending_ += '\n';
    // One write per message would cost as much as the message itself; a reader following the
    // output still sees it within a fraction of a second.
    const long long now = host_.now_ms();
    if (plain_pending_.size() >= plain_buffer_limit || now - last_plain_flush_ms_ >= plain_flush_ms) {
        flush_plain();
        last_plain_flush_ms_ = now;
    }
}

void terminal_frames::flush_plain() {
    if (plain_pending_.empty()) return;
    host_.write_plain(plain_pending_);
    plain_pending_.clear();
}

void terminal_frames::reset() {
    terminal = false;
    drawing_thread = false;
    thread_idle = false;
    owned = true;
    redraw = false;
    source_ = nullptr;
    cursor_ = cursor_wish{};
    drew_a_frame_ = false;
    left_below_ = false;
    last_frame_ms_ = 0;
    plain_pending_.clear();
}

bool drawing_to_terminal() { return frames().terminal; }

void attach(frame_source* source) {
    std::lock_guard guard(frames().mutex);
    frames().attach(source);
}

void detach(frame_source* source) {
    std::lock_guard guard(frames().mutex);
    frames().detach(source);
}

std::unique_lock<std::mutex> lock() {
    return frames().terminal ? std::unique_lock<std::mutex>(frames().mutex) : std::unique_lock<std::mutex>();
}

void refresh_locked(bool force) { frames().refresh_locked(force); }

void refresh(bool force) {
    terminal_frames& f = frames();
    if (!f.terminal) {
        if (force) f.flush_plain();
        return;
    }
    std::lock_guard guard(f.mutex);
    f.refresh_locked(force);
}

void before_wait() {
    // On a terminal the drawing thread draws what is behind while the run waits.
    if (!frames().terminal) frames().flush_plain();
}

void plain_line(std::string_view bytes) { frames().plain_line(bytes); }

void finish_locked() { frames().finish_locked(); }

void write_screen_dump(std::string_view dump) {
    const char* path = std::getenv("KALDERO_SCREEN_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(dump.data(), static_cast<std::streamsize>(dump.size()));
}

}  // namespace kaldero::platform::terminal
