// The 80x25 grid of the screen, and the choice (made once) between drawing it on a terminal and
// writing plain lines.
//
// On a terminal a drawing thread of this file stands beside the run. It draws the frame the
// 30-a-second limit held back once its time has come, even while the run waits on a slow disk
// or computes without writing the screen, and it is where the terminal's signals are taken
// (the run's thread blocks them): Ctrl-Z, the continue after it, a resize, and the stop signals
// of signals.cpp, whose handlers then run even while the run is stuck in a system call. Every
// frame is drawn, and the terminal handed back, under one lock, so that no sequence is ever
// split by another.
#include "platform/screen.h"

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
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/fd_io.h"
#include "platform/screen_render.h"

namespace kaldero::platform::screen {

namespace {

// About 30 frames a second: drawing must never be what a run spends its time on.
constexpr long long frame_interval_ms = 33;

// The signals the drawing thread takes on a terminal.
constexpr int routed_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

// What the drawing thread and the run's thread share, under screen_lock once the thread runs.
std::mutex screen_lock;
render::grid the_grid{};
bool started = false;
bool terminal = false;
render::capabilities caps;
render::terminal_view view;
render::cursor_wish cursor;
bool dirty = false;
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

const cell blank_cell{};

// The console's pen (constant-initialised: it is there before any constructor runs).
console_pen the_pen;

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
    return caps.sgr0 + caps.cnorm + render::cursor_address(caps, 1, rows) + "\n";
}

void mark(cell& c, std::uint8_t ch, std::uint8_t attr) {
    if (c.ch == ch && c.attr == attr) return;
    c.ch = ch;
    c.attr = attr;
    dirty = true;
}

// The message window's texts, oldest first from `oldest` round the ring; `pending` while the
// grid does not show the last of them yet.
struct scrolled_text {
    std::string text;
    std::uint8_t attr = 0;
};
struct scroll_window {
    int column = 0, top = 0, width = 0, height = 0;
    std::array<scrolled_text, rows> texts{};
    int oldest = 0;
    bool pending = false;
    // The linear cells [first_cell, end_cell) from its first row's first cell to its last
    // row's last; none before the window has a place.
    long long first_cell = 0, end_cell = 0;
} window;

// Writes put_deferred() and put_deferred_numbers() hold back, each within one row, none over
// another nor over the message window, so that the order in which they go into the grid is
// free. A slot holds the cells of one write and of later writes within its cells; held_at
// tells for each cell the slot that holds it (its index + 1, 0 for none), so that a field
// written again finds its slot at once. The cells from numbers_at on may still be two numbers
// that format makes into their bytes only when the slot is laid out.
struct deferred_write {
    int first = 0;
    int size = 0;  // 0: the slot is free
    std::array<std::uint8_t, columns> bytes{};
    std::array<std::uint8_t, columns> attrs{};
    numbers_format format = nullptr;
    int numbers_at = 0;
    int first_number = 0;
    int second_number = 0;
};
constexpr std::size_t deferred_limit = 12;
std::array<deferred_write, deferred_limit> deferred{};
std::size_t deferred_count = 0;
std::array<std::uint8_t, static_cast<std::size_t>(rows) * columns> held_at{};

// The numbers of the slot as the bytes they stand for.
void make_numbers(deferred_write& d) {
    if (d.format == nullptr) return;
    char* out = reinterpret_cast<char*>(d.bytes.data()) + d.numbers_at;
    d.format(out, static_cast<std::size_t>(d.size - d.numbers_at), d.first_number, d.second_number);
    d.format = nullptr;
}

void lay_out(deferred_write& d) {
    make_numbers(d);
    cell* target = the_grid[static_cast<std::size_t>(d.first / columns)].data() + d.first % columns;
    for (int i = 0; i < d.size; ++i) mark(target[i], d.bytes[static_cast<std::size_t>(i)], d.attrs[static_cast<std::size_t>(i)]);
    std::memset(held_at.data() + d.first, 0, static_cast<std::size_t>(d.size));
    d.size = 0;
    --deferred_count;
}

void lay_out_deferred() {
    for (std::size_t k = 0; k < deferred_limit && deferred_count != 0; ++k)
        if (deferred[k].size != 0) lay_out(deferred[k]);
}

// Every write held back is dropped unseen (the grid is blanked over them).
void drop_deferred() {
    for (deferred_write& d : deferred) d.size = 0;
    deferred_count = 0;
    held_at.fill(0);
}

// Before a write to the linear cells [first, end): the writes held back that it reaches go
// into the grid first; the others stay held (they are apart from those and from the write, so
// their order among them all is free).
void lay_out_deferred_under(long long first, long long end) {
    for (std::size_t k = 0; k < deferred_limit && deferred_count != 0; ++k) {
        deferred_write& d = deferred[k];
        if (d.size != 0 && first < d.first + d.size && end > d.first) lay_out(d);
    }
}

// A free slot for the linear cells [first, end); the writes held back there go into the grid
// first.
deferred_write& new_slot(int first, int end) {
    lay_out_deferred_under(first, end);
    if (deferred_count == deferred_limit) lay_out_deferred();
    const int size = end - first;
    std::size_t k = 0;
    while (deferred[k].size != 0) ++k;
    deferred_write& d = deferred[k];
    d.first = first;
    d.size = size;
    d.format = nullptr;
    std::memset(held_at.data() + first, static_cast<int>(k + 1), static_cast<std::size_t>(size));
    ++deferred_count;
    return d;
}

bool pending_layout() { return window.pending || deferred_count != 0; }

void lay_out_window() {
    lay_out_deferred();
    if (!window.pending) return;
    window.pending = false;
    for (int i = 0; i < window.height; ++i) {
        const scrolled_text& t = window.texts[static_cast<std::size_t>((window.oldest + i) % window.height)];
        cell* row = the_grid[static_cast<std::size_t>(window.top - 1 + i)].data() + (window.column - 1);
        const std::size_t shown = std::min(t.text.size(), static_cast<std::size_t>(window.width));
        for (std::size_t k = 0; k < static_cast<std::size_t>(window.width); ++k) {
            const bool in_text = k < shown;
            mark(row[k], in_text ? static_cast<std::uint8_t>(t.text[k]) : ' ', in_text ? t.attr : 0);
        }
    }
}

// Before a write to the linear cells [first, end): the window's texts go into the grid first
// where the write may reach them, so that the later write wins as it would have.
void lay_out_window_under(long long first, long long end) {
    if (window.pending && first < window.end_cell && end > window.first_cell) lay_out_window();
}

void blank_grid() {
    for (auto& row : the_grid)
        for (cell& c : row) mark(c, ' ', 0x07);
}

// The functions below run under screen_lock (when the drawing thread runs).

void draw_frame(long long now) {
    lay_out_window();
    std::string out;
    render::draw(the_grid, cursor, caps, view, out);
    write_out(STDOUT_FILENO, out.data(), out.size());
    dirty = false;
    drew_a_frame = true;
    left_below = false;
    last_frame_ms = now;
}

// What the handlers noted that changes what the terminal shows.
void take_notes() {
    // A look first: the exchange is dearer, and this runs with every field written.
    if (given_back.load(std::memory_order_relaxed) != 0 && given_back.exchange(0) != 0) {
        view = render::terminal_view{};
        dirty = true;
    }
    if (resized.load(std::memory_order_relaxed) != 0 && resized.exchange(0) != 0) {
        view.shown_valid = false;
        dirty = true;
    }
}

// Draws what changed when the last frame is long enough ago (or always with force); a frame
// held back is left to the drawing thread.
void refresh_terminal(bool force) {
    take_notes();
    if (!(dirty || pending_layout()) || !owned) return;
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
    lay_out_window();
    if (dirty) draw_frame(now);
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
    dirty = true;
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
    if (!(dirty || pending_layout()) || !owned) return -1;
    const long long now = monotonic_ms();
    const long long wait = last_frame_ms + frame_interval_ms - now;
    if (drew_a_frame && wait > 0) return static_cast<int>(wait);
    lay_out_window();
    if (dirty) draw_frame(now);
    return -1;
}

void drawing_thread_main() {
    sigset_t mask;
    sigfillset(&mask);
    for (int sig : routed_signals) sigdelset(&mask, sig);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);

    std::unique_lock lock(screen_lock);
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
            std::lock_guard guard(screen_lock);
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

console_pen& pen() { return the_pen; }

void advance_pen(console_pen& pen, std::size_t written) {
    const long last_cell = static_cast<long>(columns) * rows - 1;
    long cell = static_cast<long>(pen.row - 1) * columns + (pen.column - 1) + static_cast<long>(written);
    if (cell > last_cell) cell = last_cell;
    if (cell < 0) cell = 0;
    pen.column = static_cast<int>(cell % columns) + 1;
    pen.row = static_cast<int>(cell / columns) + 1;
}

void start() {
    pen() = console_pen{};
    if (started) return;
    started = true;
    const char* term = std::getenv("TERM");
    if (!isatty(STDOUT_FILENO) || term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return;
    if (!terminal_large_enough()) {
        static const char note[] = "kaldero: terminal smaller than 80x25, writing plain lines\n";
        write_out(STDERR_FILENO, note, sizeof note - 1);
        return;
    }
    const char* no_colour = std::getenv("NO_COLOR");
    caps = render::load_capabilities(no_colour == nullptr || *no_colour == '\0');
    terminal = true;
    owned = true;
    released = false;
    view = render::terminal_view{};
    dirty = true;  // the first frame clears the terminal and draws the whole grid

    std::string give_back = give_back_sequence();
    if (give_back.size() <= sizeof restore_sequence) {
        std::memcpy(restore_sequence, give_back.data(), give_back.size());
        restore_size = give_back.size();
        restore_ready = 1;
    }
    start_drawing_thread();
}

namespace {

// The lock of the writes made for every line: without a terminal no drawing thread shares the
// grid, and none is taken.
std::unique_lock<std::mutex> hot_write_guard() {
    return terminal ? std::unique_lock<std::mutex>(screen_lock) : std::unique_lock<std::mutex>();
}

// Under screen_lock: the cells of put(), compared and changed one at a time (the status
// fields written for every line are a few cells long).
void put_cells(int column, int row, std::uint8_t attr, std::string_view bytes) {
    const long long index = static_cast<long long>(row - 1) * columns + (column - 1);
    int r = static_cast<int>(index / columns);
    int c = static_cast<int>(index % columns);
    lay_out_deferred_under(index, index + static_cast<long long>(bytes.size()));
    lay_out_window_under(index, index + static_cast<long long>(bytes.size()));
    while (!bytes.empty() && r < rows) {
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(columns - c));
        cell* target = the_grid[r].data() + c;
        for (std::size_t i = 0; i < n; ++i) mark(target[i], static_cast<std::uint8_t>(bytes[i]), attr);
        bytes.remove_prefix(n);
        c = 0;
        ++r;
    }
}

void place_cursor(int column, int row) {
    column = column < 1 ? 1 : column > columns ? columns : column;
    row = row < 1 ? 1 : row > rows ? rows : row;
    if (cursor.column == column && cursor.row == row) return;
    cursor.column = column;
    cursor.row = row;
    if (cursor.visible) dirty = true;
}

}  // namespace

void put(int column, int row, std::uint8_t attr, std::string_view bytes) {
    if (column < 1 || row < 1 || row > rows) return;
    std::lock_guard guard(screen_lock);
    put_cells(column, row, attr, bytes);
    if (dirty && terminal) refresh_terminal(false);
}

namespace {

// A write from the first cell of slot d (held_at value `held`) up to the linear cell `end`, in
// its row, whose numbers change their length (a record number): the slot takes the write's
// cells, so that it need not be laid out. Cells it no longer covers go into the grid with what
// it held there; cells it gains must be held by no other slot. False when it cannot.
[[gnu::noinline]] bool resize_slot(deferred_write& d, int held, int end) {
    const int old_end = d.first + d.size;
    if (end > old_end) {
        for (int i = old_end; i < end; ++i)
            if (held_at[static_cast<std::size_t>(i)] != 0) return false;
        std::memset(held_at.data() + old_end, held, static_cast<std::size_t>(end - old_end));
    } else {
        make_numbers(d);
        cell* target = the_grid[static_cast<std::size_t>(d.first / columns)].data() + d.first % columns;
        for (int i = end - d.first; i < d.size; ++i)
            mark(target[i], d.bytes[static_cast<std::size_t>(i)], d.attrs[static_cast<std::size_t>(i)]);
        std::memset(held_at.data() + end, 0, static_cast<std::size_t>(old_end - end));
    }
    d.size = end - d.first;
    return true;
}

// The slot that takes a write of `size` cells from (column, row), whose cells its caller then
// fills (all of them, or the part from `offset` on); nullptr when the write cannot be held
// back (it leaves its row, or reaches the message window) and goes into the grid at once.
// `patch` lets a write within the cells of a slot that holds more go into that slot.
[[gnu::always_inline]] inline deferred_write* slot_for(int column, int row, std::size_t size, bool patch,
                                                       std::size_t& offset) {
    if (column < 1 || row < 1 || row > rows || size == 0 || column - 1 + static_cast<long long>(size) > columns)
        return nullptr;
    const int first = (row - 1) * columns + (column - 1);
    const int end = first + static_cast<int>(size);
    if (first < window.end_cell && end > window.first_cell) return nullptr;
    offset = 0;
    if (const int held = held_at[static_cast<std::size_t>(first)]; held != 0) {
        deferred_write& d = deferred[static_cast<std::size_t>(held - 1)];
        // The same cells as a write held back: this one takes its place.
        if (d.first == first && d.size == static_cast<int>(size)) {
            d.format = nullptr;
            return &d;
        }
        // Cells within it: the later write wins them there.
        if (patch && end <= d.first + d.size) {
            offset = static_cast<std::size_t>(first - d.first);
            if (end > d.first + d.numbers_at) make_numbers(d);
            return &d;
        }
        if (d.first == first && resize_slot(d, held, end)) {
            d.format = nullptr;
            return &d;
        }
    }
    return &new_slot(first, end);
}

// The cells are few (a status field): up to 16 of them are copied as two words that may
// overlap (or as three bytes that may), which costs less than calls of memcpy and memset.
constexpr std::size_t short_field = 16;

[[gnu::always_inline]] inline void copy_short(std::uint8_t* to, const unsigned char* bytes, std::size_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n != 0) {
        // An empty view may have no data at all.
        to[0] = bytes[0];
        to[n / 2] = bytes[n / 2];
        to[n - 1] = bytes[n - 1];
    }
}

[[gnu::always_inline]] inline void fill_short(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n >= 8) {
        const std::uint64_t word = 0x0101010101010101ull * value;
        std::memcpy(to, &word, 8);
        std::memcpy(to + n - 8, &word, 8);
    } else if (n >= 4) {
        const std::uint32_t word = 0x01010101u * value;
        std::memcpy(to, &word, 4);
        std::memcpy(to + n - 4, &word, 4);
    } else if (n != 0) {
        to[0] = value;
        to[n / 2] = value;
        to[n - 1] = value;
    }
}

[[gnu::always_inline]] inline void copy_few(std::uint8_t* to, const void* from, std::size_t n) {
    if (n <= short_field)
        copy_short(to, static_cast<const unsigned char*>(from), n);
    else
        std::memcpy(to, from, n);
}

[[gnu::always_inline]] inline void fill_few(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n <= short_field)
        fill_short(to, value, n);
    else
        std::memset(to, value, n);
}

[[gnu::always_inline]] inline void fill_slot(deferred_write& d, std::size_t offset, std::uint8_t attr,
                                             std::string_view bytes) {
    copy_few(d.bytes.data() + offset, bytes.data(), bytes.size());
    fill_few(d.attrs.data() + offset, attr, bytes.size());
}

// The slot that holds exactly the cells of a short write (short_field cells at most) of `size`
// cells from (column, row) after which the pen stays within the row; nullptr for any other
// write (a write within the cells of a slot takes the general way: a few cells of another
// field, rarely written, that would make this way dearer). No slot reaches the message window
// (a slot is made only apart from it, and a new place of the window lays out them all).
[[gnu::always_inline]] inline deferred_write* same_cells_slot(int column, int row, std::size_t size) {
    if (static_cast<unsigned>(column - 1) >= static_cast<unsigned>(columns) ||
        static_cast<unsigned>(row - 1) >= static_cast<unsigned>(rows) || size == 0 || size > short_field ||
        size > static_cast<std::size_t>(columns - column))
        return nullptr;
    const int first = (row - 1) * columns + (column - 1);
    const int held = held_at[static_cast<std::size_t>(first)];
    if (held == 0) return nullptr;
    deferred_write& d = deferred[static_cast<std::size_t>(held - 1)];
    if (d.first != first || d.size != static_cast<int>(size)) return nullptr;
    d.format = nullptr;
    return &d;
}

// The pen and the cursor after a console write of `size` cells from (column, row).
[[gnu::always_inline]] inline void move_pen(int column, int row, std::size_t size, std::uint8_t pen_attribute) {
    the_pen.attribute = pen_attribute;
    the_pen.column = column;
    the_pen.row = row;
    advance_pen(the_pen, size);
    place_cursor(the_pen.column, the_pen.row);
}

// move_pen() of a write after which the pen stays within its row (as same_cells_slot() found).
[[gnu::always_inline]] inline void move_pen_within_row(int column, int row, std::size_t size,
                                                       std::uint8_t pen_attribute) {
    the_pen.attribute = pen_attribute;
    the_pen.column = column + static_cast<int>(size);
    the_pen.row = row;
    place_cursor(the_pen.column, row);
}

[[gnu::always_inline]] inline void put_field(int column, int row, std::uint8_t attr, std::string_view bytes) {
    std::size_t offset = 0;
    if (deferred_write* slot = slot_for(column, row, bytes.size(), true, offset))
        fill_slot(*slot, offset, attr, bytes);
    else if (column >= 1 && row >= 1 && row <= rows)
        put_cells(column, row, attr, bytes);
}

// Fills a slot with a field of numbers: the prefix, the attribute of every cell and the numbers
// themselves. Of a short field (is_short: short_field cells at most) without any call of memcpy
// or memset.
[[gnu::always_inline]] inline void fill_numbers_slot(deferred_write& slot, std::uint8_t attr, std::string_view prefix,
                                                     std::size_t numbers_size, numbers_format format,
                                                     int first_number, int second_number, bool is_short = false) {
    if (is_short) {
        copy_short(slot.bytes.data(), reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
        fill_short(slot.attrs.data(), attr, prefix.size() + numbers_size);
    } else {
        copy_few(slot.bytes.data(), prefix.data(), prefix.size());
        fill_few(slot.attrs.data(), attr, prefix.size() + numbers_size);
    }
    if (numbers_size != 0) {
        slot.format = format;
        slot.numbers_at = static_cast<int>(prefix.size());
        slot.first_number = first_number;
        slot.second_number = second_number;
    }
}

[[gnu::always_inline]] inline void put_numbers_field(int column, int row, std::uint8_t attr, std::string_view prefix,
                       std::size_t numbers_size, numbers_format format, int first_number, int second_number) {
    const std::size_t size = prefix.size() + numbers_size;
    std::size_t offset = 0;
    if (deferred_write* slot = slot_for(column, row, size, false, offset)) {
        fill_numbers_slot(*slot, attr, prefix, numbers_size, format, first_number, second_number);
    } else if (column >= 1 && row >= 1 && row <= rows) {
        std::string text(prefix);
        text.resize(size);
        format(text.data() + prefix.size(), numbers_size, first_number, second_number);
        put_cells(column, row, attr, text);
    }
}

// The general ways of put_deferred() and put_deferred_numbers(), apart from their quick way so
// that it saves no registers. Without a terminal no drawing thread shares the grid: no lock,
// and nothing to draw.
[[gnu::noinline]] void put_deferred_generally(int column, int row, std::uint8_t attr, std::string_view bytes,
                                              std::uint8_t pen_attribute) {
    const auto guard = hot_write_guard();
    put_field(column, row, attr, bytes);
    move_pen(column, row, bytes.size(), pen_attribute);
    if (terminal) refresh_terminal(false);
}

[[gnu::noinline]] void put_deferred_numbers_generally(int column, int row, std::uint8_t attr,
                                                      std::string_view prefix, std::size_t numbers_size,
                                                      numbers_format format, int first_number,
                                                      int second_number, std::uint8_t pen_attribute) {
    const auto guard = hot_write_guard();
    put_numbers_field(column, row, attr, prefix, numbers_size, format, first_number, second_number);
    move_pen(column, row, prefix.size() + numbers_size, pen_attribute);
    if (terminal) refresh_terminal(false);
}

// The quick way: a field of the same cells as the slot that holds them goes straight into it.
// False (and nothing done) when it does not.
[[gnu::always_inline]] inline bool put_straight(int column, int row, std::uint8_t attr, std::string_view bytes,
                                                std::uint8_t pen_attribute) {
    deferred_write* slot = same_cells_slot(column, row, bytes.size());
    if (slot == nullptr) return false;
    copy_short(slot->bytes.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    fill_short(slot->attrs.data(), attr, bytes.size());
    move_pen_within_row(column, row, bytes.size(), pen_attribute);
    return true;
}

[[gnu::always_inline]] inline bool put_numbers_straight(int column, int row, std::uint8_t attr,
                                                        std::string_view prefix, std::size_t numbers_size,
                                                        numbers_format format, int first_number, int second_number,
                                                        std::uint8_t pen_attribute) {
    deferred_write* slot = same_cells_slot(column, row, prefix.size() + numbers_size);
    if (slot == nullptr) return false;
    fill_numbers_slot(*slot, attr, prefix, numbers_size, format, first_number, second_number, true);
    move_pen_within_row(column, row, prefix.size() + numbers_size, pen_attribute);
    return true;
}

// The quick way with a terminal: under the lock, and followed by a frame when one is due.
[[gnu::noinline]] bool put_deferred_drawn(int column, int row, std::uint8_t attr, std::string_view bytes,
                                          std::uint8_t pen_attribute) {
    std::lock_guard guard(screen_lock);
    if (!put_straight(column, row, attr, bytes, pen_attribute)) return false;
    refresh_terminal(false);
    return true;
}

[[gnu::noinline]] bool put_deferred_numbers_drawn(int column, int row, std::uint8_t attr, std::string_view prefix,
                                                  std::size_t numbers_size, numbers_format format,
                                                  int first_number, int second_number, std::uint8_t pen_attribute) {
    std::lock_guard guard(screen_lock);
    if (!put_numbers_straight(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                              pen_attribute))
        return false;
    refresh_terminal(false);
    return true;
}

}  // namespace

// A field written again over the cells it holds back (the run's usual case) goes straight into
// its slot; without a terminal no lock is needed nor a frame.
void put_deferred(int column, int row, std::uint8_t attr, std::string_view bytes, std::uint8_t pen_attribute) {
    if (!terminal) [[likely]] {
        if (put_straight(column, row, attr, bytes, pen_attribute)) [[likely]] return;
    } else if (put_deferred_drawn(column, row, attr, bytes, pen_attribute)) {
        return;
    }
    put_deferred_generally(column, row, attr, bytes, pen_attribute);
}

void put_deferred_numbers(int column, int row, std::uint8_t attr, std::string_view prefix,
                          std::size_t numbers_size, numbers_format format, int first_number,
                          int second_number, std::uint8_t pen_attribute) {
    if (!terminal) [[likely]] {
        if (put_numbers_straight(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                                 pen_attribute)) [[likely]]
            return;
    } else if (put_deferred_numbers_drawn(column, row, attr, prefix, numbers_size, format, first_number,
                                          second_number, pen_attribute)) {
        return;
    }
    put_deferred_numbers_generally(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                                   pen_attribute);
}

void put_and_place_cursor(int column, int row, std::uint8_t attr, std::string_view bytes,
                          int cursor_column, int cursor_row) {
    const auto guard = hot_write_guard();
    if (column >= 1 && row >= 1 && row <= rows) put_cells(column, row, attr, bytes);
    place_cursor(cursor_column, cursor_row);
    if (dirty && terminal) refresh_terminal(false);
}

void scroll_in(int column, int top_row, int width, int height, std::uint8_t attr,
               std::string_view text) {
    if (column < 1 || column > columns || top_row < 1 || height < 1 || width < 1 ||
        top_row + height - 1 > rows)
        return;
    width = std::min(width, columns - column + 1);
    std::lock_guard guard(screen_lock);
    if (window.column != column || window.top != top_row || window.width != width ||
        window.height != height) {
        lay_out_window();
        window = scroll_window{column, top_row, width, height};
        window.first_cell = static_cast<long long>(top_row - 1) * columns + column - 1;
        window.end_cell = static_cast<long long>(top_row - 2 + height) * columns + column - 1 + width;
    }
    scrolled_text& newest = window.texts[static_cast<std::size_t>(window.oldest)];
    newest.text.assign(text.substr(0, static_cast<std::size_t>(width)));
    newest.attr = attr;
    window.oldest = (window.oldest + 1) % height;
    window.pending = true;
    if (terminal) refresh_terminal(false);
}

void forget_scrolled() {
    std::lock_guard guard(screen_lock);
    for (scrolled_text& t : window.texts) t = scrolled_text{};
    window.oldest = 0;
}

void clear() {
    std::lock_guard guard(screen_lock);
    // Every cell is blanked: what the window's texts would have written is gone either way.
    window.pending = false;
    drop_deferred();
    blank_grid();
    if (dirty && terminal) refresh_terminal(false);
}

const cell& at(int column, int row) {
    if (column < 1 || column > columns || row < 1 || row > rows) return blank_cell;
    std::lock_guard guard(screen_lock);
    lay_out_window();
    return the_grid[row - 1][column - 1];
}

void set_cursor(int column, int row) {
    std::lock_guard guard(screen_lock);
    place_cursor(column, row);
}

void show_cursor(bool visible) {
    std::lock_guard guard(screen_lock);
    if (cursor.visible == visible) return;
    cursor.visible = visible;
    dirty = true;
}

void refresh(bool force) {
    if (!terminal) {
        if (force) flush_plain_lines();
        return;
    }
    std::lock_guard guard(screen_lock);
    refresh_terminal(force);
}

void before_wait() {
    // On a terminal the drawing thread draws what is behind while the run waits.
    if (!terminal) flush_plain_lines();
}

void plain_line(std::string_view bytes) {
    if (terminal) return;
    append_utf8(plain_pending, bytes);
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
        std::lock_guard guard(screen_lock);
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
    std::lock_guard guard(screen_lock);
    lay_out_window();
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
    pen() = console_pen{};
    stop_drawing_thread();
    flush_plain_lines();
    window.pending = false;
    drop_deferred();
    blank_grid();
    started = false;
    terminal = false;
    caps = render::capabilities{};
    view = render::terminal_view{};
    cursor = render::cursor_wish{};
    dirty = false;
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

}  // namespace kaldero::platform::screen
