// Running screen code against a real pseudo-terminal (POSIX), and capturing standard output
// otherwise (every host).
//
// Terminal mode is decided from isatty(1), so the code under test runs in a forked child whose
// standard output is the slave side of a pty; the parent reads everything the child drew.
#pragma once

#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kaldero::testing {

struct terminal_options {
    unsigned short columns = 80;
    unsigned short rows = 25;
    const char* term = "xterm";  // nullptr: TERM unset
    bool no_colour = false;
};

struct terminal_run {
    std::string drawn;   // every byte the child wrote to the terminal
    std::string errors;  // the child's standard error
    int exit_code = -1;
};

inline std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return out;  // EOF, or EIO once the child closed the slave side
        }
    }
}

#ifndef _WIN32
// body runs in the child; its return value is the child's exit code.
inline terminal_run run_on_terminal(const terminal_options& options,
                                    const std::function<int()>& body) {
    terminal_run run;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
    int error_pipe[2];
    if (pipe(error_pipe) != 0) return run;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(master);
        close(error_pipe[0]);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);  // no LF -> CR LF translation: the bytes arrive as written
        tcsetattr(slave, TCSANOW, &raw);
        dup2(slave, STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        close(slave);
        close(error_pipe[1]);
        if (options.term != nullptr) {
            setenv("TERM", options.term, 1);
        } else {
            unsetenv("TERM");
        }
        if (options.no_colour) {
            setenv("NO_COLOR", "1", 1);
        } else {
            unsetenv("NO_COLOR");
        }
        int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    close(slave);
    close(error_pipe[1]);
    run.drawn = read_all(master);
    run.errors = read_all(error_pipe[0]);
    close(master);
    close(error_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

#endif

// What fn writes to file descriptor 1, when that is not a terminal.
inline std::string capture_stdout(const std::function<void()>& fn) {
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(file);
    std::string out = read_all(fileno(file));
    std::fclose(file);
    return out;
}

// A grid for the terminal to draw, standing in for the program's screen: put() writes cells
// (wrapping at column 80, stopping at the last cell) as the screen does.
class grid_source final : public platform::terminal::frame_source {
public:
    grid_source() = default;
    grid_source(const grid_source&) = delete;
    grid_source& operator=(const grid_source&) = delete;
    ~grid_source() { platform::terminal::detach(this); }

    bool start() {
        const bool on_terminal = platform::terminal::start();
        if (on_terminal) platform::terminal::attach(this);
        return on_terminal;
    }
    void put(int column, int row, std::uint8_t attr, std::string_view bytes) {
        const auto guard = platform::terminal::lock();
        int at = (row - 1) * platform::terminal::columns + (column - 1);
        for (char b : bytes) {
            if (at >= platform::terminal::columns * platform::terminal::rows) break;
            cells_[static_cast<std::size_t>(at / platform::terminal::columns)]
                  [static_cast<std::size_t>(at % platform::terminal::columns)] = {static_cast<std::uint8_t>(b), attr};
            ++at;
        }
        dirty_ = true;
        platform::terminal::refresh_locked(false);
    }
    void finish() {
        const auto guard = platform::terminal::lock();
        platform::terminal::finish_locked();
    }

    bool changed() const override { return dirty_; }
    const platform::terminal::grid& take_frame(platform::terminal::cursor_wish& cursor) override {
        dirty_ = false;
        cursor = platform::terminal::cursor_wish{};
        return cells_;
    }

private:
    platform::terminal::grid cells_{};
    bool dirty_ = false;
};

inline std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace kaldero::testing
