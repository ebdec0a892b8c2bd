// The terminal on a POSIX host: the choice (made once) between drawing on a terminal and writing
// plain lines, the drawing thread, the job-control signals, and the give-back.
//
// On a terminal a drawing thread of this file stands beside the run. It draws the frame the
// 30-a-second limit held back once its time has come, even while the run waits on a slow disk
// or computes without writing the screen, and it is where the terminal's signals are taken
// (the run's thread blocks them): Ctrl-Z, the continue after it, a resize, and the stop signals
// of signals.cpp, whose handlers then run even while the run is stuck in a system call. Every
// frame is drawn, and the terminal handed back, under one lock, so that no sequence is ever
// split by another.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fd_io.h"
#include "platform/screen.h"
#include "platform/terminal_render.h"

namespace kaldero::platform::terminal {

namespace {

// About 30 frames a second: drawing must never be what a run spends its time on.
constexpr long long frame_interval_ms = 33;

// The signals the drawing thread takes on a terminal.
constexpr int routed_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

// What the drawing thread and the run's thread share, under terminal_lock once the thread runs.
std::mutex terminal_lock;
// The screen frames are drawn from; none before the run's screen is attached.
frame_source* source = nullptr;
bool started = false;
bool terminal = false;
render::description term;
render::terminal_view view;
cursor_wish cursor;
// The terminal itself needs a frame (drawn from the whole grid, or after a resize or a continue).
bool redraw = false;
bool drew_a_frame = false;
// The end gave the terminal back below the grid, and nothing has been drawn since.
bool left_below = false;
long long last_frame_ms = 0;
// The terminal shows our screen. False while it is handed back for a stop (and after a
// continue into the background), and for good once a second stop signal handed it back.
bool owned = true;
bool released = false;
bool thread_idle = false;  // the drawing thread waits without a deadline: wake it for a frame
bool thread_quit = false;

// Set by signal handlers, served by the drawing thread.
static_assert(std::atomic<int>::is_always_lock_free, "flags are set from signal handlers");
std::atomic<int> resized{0};
std::atomic<int> stop_requested{0};
std::atomic<int> continued{0};
std::atomic<int> release_requested{0};
// Set when a crash path gave the terminal back without the lock: what the terminal shows, its
// attributes and its cursor are then unknown, perhaps even mid-sequence.
std::atomic<int> given_back{0};

std::thread drawing_thread;
int wake_fds[2] = {-1, -1};
std::atomic<int> wake_fd{-1};

struct saved_action {
    int sig;
    bool installed = false;
    struct sigaction previous {};
};
saved_action saved_actions[] = {{SIGWINCH}, {SIGTSTP}, {SIGCONT}};

// Built at start so that a signal handler only has to write() it.
char restore_sequence[256];
std::size_t restore_size = 0;
std::atomic<int> restore_ready{0};

long long monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Set once standard output has no reader left: nothing more is written there.
bool output_gone = false;

// A terminal that went away leaves nothing sensible to do; a closed pipe ends all output.
void write_out(int fd, const char* data, std::size_t size) {
    if (!output_gone && !write_all(fd, data, size) && errno == EPIPE) output_gone = true;
}

// Async-signal-safe: one byte in the pipe the drawing thread waits on.
void wake_drawing_thread() {
    const int fd = wake_fd.load();
    if (fd < 0) return;
    const int saved_errno = errno;
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved_errno;
}

void on_resize(int) {
    resized = 1;
    wake_drawing_thread();
}

void on_stop(int) {
    stop_requested = 1;
    wake_drawing_thread();
}

void on_continue(int) {
    continued = 1;
    wake_drawing_thread();
}

// Plain lines waiting for standard output. Only screen lines ever wait here: a message is in
// the log file before it is queued, so an abrupt end loses nothing but these lines.
std::string plain_pending;
constexpr std::size_t plain_buffer_limit = 16 * 1024;
constexpr long long plain_flush_ms = 100;
long long last_plain_flush_ms = 0;

void flush_plain_lines() {
    if (plain_pending.empty()) return;
    write_out(STDOUT_FILENO, plain_pending.data(), plain_pending.size());
    plain_pending.clear();
}

// A size the terminal does not report counts as large enough.
bool terminal_large_enough() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return true;
    if (ws.ws_col == 0 && ws.ws_row == 0) return true;
    return ws.ws_col >= columns && ws.ws_row >= rows;
}

// A job continued with `bg` must not draw over the shell; one whose terminal cannot tell
// (hung up) draws into nothing.
bool in_foreground() {
    const pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

// Attributes reset, the cursor shown on the line below the grid's last row: on a terminal of
// 25 rows the line feed scrolls a new line in, on a taller one it moves to row 26. Either way
// what the shell writes next stands below the frame. (Column 1 is reached by the address, so
// the line feed needs no carriage return, whatever the terminal does with it.)
std::string give_back_sequence() {
    return term.sgr0 + term.cnorm + render::cursor_address(term, 1, rows) + "\n";
}

// The functions below run under terminal_lock (when the drawing thread runs).

// Something to draw: the terminal needs a frame, or the source changed.
bool frame_wanted() { return redraw || (source != nullptr && source->changed()); }

// The source's frame, when it changed or the terminal needs one.
void draw_frame(long long now) {
    if (source == nullptr) return;
    const bool changed = source->changed();
    const grid& cells = source->take_frame(cursor);
    if (!changed && !redraw) return;
    std::string out;
    render::draw(cells, cursor, term, view, out);
    write_out(STDOUT_FILENO, out.data(), out.size());
    redraw = false;
    drew_a_frame = true;
    left_below = false;
    last_frame_ms = now;
}

// What the handlers noted that changes what the terminal shows.
void take_notes() {
    // A look first: the exchange is dearer, and this runs with every field written.
    if (given_back.load(std::memory_order_relaxed) != 0 && given_back.exchange(0) != 0) {
        view = render::terminal_view{};
        redraw = true;
    }
    if (resized.load(std::memory_order_relaxed) != 0 && resized.exchange(0) != 0) {
        view.shown_valid = false;
        redraw = true;
    }
}

// Draws what changed when the last frame is long enough ago (or always with force); a frame
// held back is left to the drawing thread.
void refresh_terminal(bool force) {
    take_notes();
    if (!owned || !frame_wanted()) return;
    // A drawing thread that waits for its next frame's time draws it then: no need to read the
    // clock for every write.
    if (!force && drew_a_frame && !thread_idle && drawing_thread.joinable()) return;
    const long long now = monotonic_ms();
    if (!force && drew_a_frame && now - last_frame_ms < frame_interval_ms) {
        if (thread_idle) {
            thread_idle = false;
            wake_drawing_thread();
        }
        return;
    }
    draw_frame(now);
}

// The terminal as it is left at the end: attributes reset, cursor shown, below the grid.
void hand_back() {
    if (!owned) return;
    const std::string sequence = give_back_sequence();
    write_out(STDOUT_FILENO, sequence.data(), sequence.size());
    owned = false;
}

// The screen is drawn again from the grid, all of it: the terminal may show anything now.
void take_back() {
    owned = true;
    view = render::terminal_view{};
    redraw = true;
}

// Stops the process as Ctrl-Z would have without our handler, so that the shell reports a
// stopped job. The signal is sent to this thread, which alone takes it.
void stop_process() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &default_action, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
}

// One round of the drawing thread: the requests of the signal handlers, then a held-back frame.
// Returns how long to wait for the next round, -1 for as long as nothing happens.
int serve_requests() {
    // Given back on the way out of a crash or an uncaught exception: nothing more from here.
    if (given_back.load() != 0) return -1;
    if (release_requested.exchange(0) != 0) {
        hand_back();
        released = true;
    }
    if (stop_requested.exchange(0) != 0) {
        hand_back();
        stop_process();
        // Continued, or never stopped (an orphaned job): either way the screen is ours again.
        continued = 1;
    }
    if (continued.exchange(0) != 0 && !released && in_foreground()) take_back();
    take_notes();
    if (!owned || !frame_wanted()) return -1;
    const long long now = monotonic_ms();
    const long long wait = last_frame_ms + frame_interval_ms - now;
    if (drew_a_frame && wait > 0) return static_cast<int>(wait);
    draw_frame(now);
    return -1;
}

void drawing_thread_main() {
    sigset_t mask;
    sigfillset(&mask);
    for (int sig : routed_signals) sigdelset(&mask, sig);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);

    std::unique_lock lock(terminal_lock);
    while (!thread_quit) {
        int timeout = -1;
        try {
            timeout = serve_requests();
        } catch (...) {
            // A frame that could not be made (no memory) is tried again with the next change.
        }
        thread_idle = timeout < 0;
        lock.unlock();
        pollfd fd{wake_fds[0], POLLIN, 0};
        poll(&fd, 1, timeout);
        char drained[64];
        while (::read(wake_fds[0], drained, sizeof drained) > 0) {
        }
        lock.lock();
    }
}

void install_handler(saved_action& saved, void (*handler)(int)) {
    if (sigaction(saved.sig, nullptr, &saved.previous) != 0) return;
    // A stop the shell told us to ignore stays ignored.
    if (saved.sig == SIGTSTP && saved.previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    saved.installed = sigaction(saved.sig, &action, nullptr) == 0;
}

void start_drawing_thread() {
    install_handler(saved_actions[0], on_resize);
    if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_quit = false;
        drawing_thread = std::thread(drawing_thread_main);
    } catch (...) {
        // Without the thread the run draws its frames itself, only none behind its back, and
        // Ctrl-Z stops it as it stops any program.
    }
    sigset_t run_mask = previous;
    if (drawing_thread.joinable()) {
        wake_fd = wake_fds[1];
        install_handler(saved_actions[1], on_stop);
        install_handler(saved_actions[2], on_continue);
        for (int sig : routed_signals) sigaddset(&run_mask, sig);
    }
    pthread_sigmask(SIG_SETMASK, &run_mask, nullptr);
}

void stop_drawing_thread() {
    if (drawing_thread.joinable()) {
        {
            std::lock_guard guard(terminal_lock);
            thread_quit = true;
        }
        wake_drawing_thread();
        drawing_thread.join();
        sigset_t routed;
        sigemptyset(&routed);
        for (int sig : routed_signals) sigaddset(&routed, sig);
        pthread_sigmask(SIG_UNBLOCK, &routed, nullptr);
    }
    wake_fd = -1;
    for (int& fd : wake_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    for (saved_action& saved : saved_actions) {
        if (saved.installed) sigaction(saved.sig, &saved.previous, nullptr);
        saved.installed = false;
    }
}

// Whatever way the process ends normally, queued lines go out, and the drawing thread is done
// before the state it draws from is destroyed (it is defined above, so destroyed after this).
struct at_exit {
    ~at_exit() {
        stop_drawing_thread();
        flush_plain_lines();
    }
} at_exit_guard;

}  // namespace


bool start() {
    if (started) return terminal;
    started = true;
    const char* term_name = std::getenv("TERM");
    if (!isatty(STDOUT_FILENO) || term_name == nullptr || *term_name == '\0' || std::strcmp(term_name, "dumb") == 0)
        return false;
    if (!terminal_large_enough()) {
        static const char note[] = "kaldero: terminal smaller than 80x25, writing plain lines\n";
        write_out(STDERR_FILENO, note, sizeof note - 1);
        return false;
    }
    const char* no_colour = std::getenv("NO_COLOR");
    term = render::describe_terminal(no_colour == nullptr || *no_colour == '\0');
    terminal = true;
    owned = true;
    released = false;
    view = render::terminal_view{};
    redraw = true;  // the first frame clears the terminal and draws the whole grid

    std::string give_back = give_back_sequence();
    if (give_back.size() <= sizeof restore_sequence) {
        std::memcpy(restore_sequence, give_back.data(), give_back.size());
        restore_size = give_back.size();
        restore_ready = 1;
    }
    start_drawing_thread();
    return true;
}

bool drawing_to_terminal() { return terminal; }

void attach(frame_source* new_source) {
    std::lock_guard guard(terminal_lock);
    source = new_source;
    if (terminal && source != nullptr) redraw = true;
}

void detach(frame_source* old_source) {
    std::lock_guard guard(terminal_lock);
    if (source == old_source) source = nullptr;
}

std::unique_lock<std::mutex> lock() {
    return terminal ? std::unique_lock<std::mutex>(terminal_lock) : std::unique_lock<std::mutex>();
}

void refresh_locked(bool force) {
    if (terminal) refresh_terminal(force);
}

void refresh(bool force) {
    if (!terminal) {
        if (force) flush_plain_lines();
        return;
    }
    std::lock_guard guard(terminal_lock);
    refresh_terminal(force);
}

void before_wait() {
    // On a terminal the drawing thread draws what is behind while the run waits.
    if (!terminal) flush_plain_lines();
}

void plain_line(std::string_view bytes) {
    if (terminal) return;
    screen::append_utf8(plain_pending, bytes);
    plain_pending += '\n';
    // One write per message would cost as much as the message itself; a reader following the
    // output still sees it within a fraction of a second.
    const long long now = monotonic_ms();
    if (plain_pending.size() >= plain_buffer_limit || now - last_plain_flush_ms >= plain_flush_ms) {
        flush_plain_lines();
        last_plain_flush_ms = now;
    }
}

void finish_locked() {
    flush_plain_lines();
    if (!terminal) return;
    refresh_terminal(true);
    // Once only: every give-back moves the terminal's cursor down a line.
    if (owned && !left_below) {
        hand_back();
        left_below = true;
        // Anything drawn after the end draws the whole screen again: the terminal may have
        // scrolled under the cells it showed.
        owned = true;
        view = render::terminal_view{};
    }
}

void hand_back_from_signal() {
    release_requested = 1;
    wake_drawing_thread();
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
    stop_drawing_thread();
    flush_plain_lines();
    source = nullptr;
    started = false;
    terminal = false;
    term = render::description{};
    view = render::terminal_view{};
    cursor = cursor_wish{};
    redraw = false;
    drew_a_frame = false;
    left_below = false;
    last_frame_ms = 0;
    owned = true;
    released = false;
    thread_idle = false;
    resized = 0;
    stop_requested = 0;
    continued = 0;
    release_requested = 0;
    given_back = 0;
    output_gone = false;
    restore_ready = 0;
    restore_size = 0;
}

}  // namespace kaldero::platform::terminal
