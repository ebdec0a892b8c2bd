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

#include "platform/posix/fd_io.h"
#include "platform/screen.h"
#include "platform/terminal_frames.h"
#include "platform/terminal_render.h"

namespace kaldero::platform::terminal {

namespace {

// The signals the drawing thread takes on a terminal.
constexpr int routed_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

// What the drawing thread and the run's thread share, under the terminal's lock once the thread
// runs. The terminal is handed back for a stop (and stays so after a continue into the
// background), and for good once a second stop signal handed it back (released).
bool started = false;
render::description term;
render::terminal_view view;
bool released = false;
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

// The host's part of the terminal, under its lock.

void draw(const grid& cells, const cursor_wish& cursor) {
    std::string out;
    render::draw(cells, cursor, term, view, out);
    write_out(STDOUT_FILENO, out.data(), out.size());
}

// The terminal as it is left at the end: attributes reset, cursor shown, below the grid.
void give_back() {
    const std::string sequence = give_back_sequence();
    write_out(STDOUT_FILENO, sequence.data(), sequence.size());
}

void forget_shown() { view = render::terminal_view{}; }

// What the handlers noted that changes what the terminal shows.
void take_notes(bool& redraw) {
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

void write_plain(std::string_view utf8) { write_out(STDOUT_FILENO, utf8.data(), utf8.size()); }

terminal_frames the_frames{{draw, give_back, forget_shown, take_notes, wake_drawing_thread, write_plain, monotonic_ms}};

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
        the_frames.hand_back();
        released = true;
    }
    if (stop_requested.exchange(0) != 0) {
        the_frames.hand_back();
        stop_process();
        // Continued, or never stopped (an orphaned job): either way the screen is ours again.
        continued = 1;
    }
    if (continued.exchange(0) != 0 && !released && in_foreground()) the_frames.take_back();
    return the_frames.serve_held_back();
}

// Until the wake pipe has a byte, or the time is up (-1: no time).
void wait_for_wake(int timeout_ms) {
    pollfd fd{wake_fds[0], POLLIN, 0};
    poll(&fd, 1, timeout_ms);
    char drained[64];
    while (::read(wake_fds[0], drained, sizeof drained) > 0) {
    }
}

void drawing_thread_main() {
    sigset_t mask;
    sigfillset(&mask);
    for (int sig : routed_signals) sigdelset(&mask, sig);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);

    the_frames.drawing_rounds(thread_quit, serve_requests, wait_for_wake);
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
        the_frames.drawing_thread = true;
        wake_fd = wake_fds[1];
        install_handler(saved_actions[1], on_stop);
        install_handler(saved_actions[2], on_continue);
        for (int sig : routed_signals) sigaddset(&run_mask, sig);
    }
    pthread_sigmask(SIG_SETMASK, &run_mask, nullptr);
}

void stop_drawing_thread() {
    if (the_frames.stop_drawing(drawing_thread, thread_quit)) {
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
        the_frames.flush_plain();
    }
} at_exit_guard;

}  // namespace


terminal_frames& frames() { return the_frames; }

bool start() {
    if (started) return the_frames.terminal;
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
    the_frames.terminal = true;
    the_frames.owned = true;
    released = false;
    view = render::terminal_view{};
    the_frames.redraw = true;  // the first frame clears the terminal and draws the whole grid

    std::string give_back = give_back_sequence();
    if (give_back.size() <= sizeof restore_sequence) {
        std::memcpy(restore_sequence, give_back.data(), give_back.size());
        restore_size = give_back.size();
        restore_ready = 1;
    }
    start_drawing_thread();
    return true;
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
    the_frames.flush_plain();
    the_frames.reset();
    started = false;
    term = render::description{};
    view = render::terminal_view{};
    released = false;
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
