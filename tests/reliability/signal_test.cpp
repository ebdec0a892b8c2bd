// SIGINT, SIGTERM and SIGHUP stop a run cleanly: the file under conversion stays as it was and
// its work file goes, CFILES.DAT is not written, the log says why the run stopped, the terminal
// is given back, and the exit code is 128 plus the signal.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

extern char** environ;

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// A tree whose all-files run takes long enough to be interrupted in the middle of it.
class interrupted_run : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = new scratch_tree;
        generate_tree(base_->root(), {.files = 100, .lines = 400, .records = 1500, .seed = 3});
        ASSERT_EQ(run_kaldero(base_->root(), {"/I"}).exit_code, 0);
        fs::remove(base_->root() / "KALDERO.LOG");
        scratch_tree t;
        copy_tree(base_->root(), t.root());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(run_kaldero(t.root(), {"/A"}).exit_code, 0);
        run_seconds_ = seconds_since(started);
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    // Well inside the run: about 100 ms in, sooner on a machine where the whole run is short.
    static double signal_delay() { return std::min(0.1, run_seconds_ / 4); }

    static scratch_tree* base_;
    static double run_seconds_;
};

// Until the program has its stop handlers (Linux shows a process's caught signals in /proc): a
// signal sent sooner, on a machine slow to start the program, ends it the default way, which is
// not what these tests are about.
void wait_for_stop_handlers(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if ((caught & (1ULL << (SIGHUP - 1))) != 0) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

scratch_tree* interrupted_run::base_ = nullptr;
double interrupted_run::run_seconds_ = 0;

TEST_F(interrupted_run, stops_cleanly_on_each_signal) {
    const tree_snapshot before = take_snapshot(base_->root());
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        scratch_tree t;
        copy_tree(base_->root(), t.root());
        child_process run = start_kaldero(t.root(), {"/A"});
        wait_for_stop_handlers(run.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(signal_delay()));
        run.send(sig);
        const child_end end = wait_for(run);

        EXPECT_EQ(end.exit_code, 128 + sig) << "run of " << run_seconds_ << " s, signal after "
                                            << signal_delay() << " s";
        EXPECT_EQ(work_files_left(t.root()), std::vector<std::string>{});
        const auto broken = check_invariants(before, t.root(), {.strfile_before_path = "GFILES/MODS.STR"});
        EXPECT_TRUE(broken.empty()) << (broken.empty() ? "" : broken.front());
        EXPECT_EQ(read_file(t.path("CFILES.DAT")), before.files.at("CFILES.DAT"));
        const auto log = log_lines_of(t.root());
        EXPECT_TRUE(has_line_starting(log, "Run interrupted by signal " + std::to_string(sig) + "."));
        // Stopped in the middle: some of the work done, not all of it.
        int converted = 0;
        int untouched = 0;
        for (const auto& [name, bytes] : before.files) {
            if (name.rfind("SRC/FILE", 0) != 0 || name.size() < 2 || name.substr(name.size() - 2) != ".C") continue;
            (read_file(t.path(name)) == bytes ? untouched : converted) += 1;
        }
        EXPECT_GT(untouched, 0) << "the run was over before the signal came";
        // The line logged before the interruption tells whether a file was under conversion.
        std::string before_stop;
        for (std::size_t i = 1; i < log.size(); ++i)
            if (log[i].rfind("Run interrupted", 0) == 0) before_stop = log[i - 1];
        const bool mid_file = before_stop.find("----------") == std::string::npos;
        std::cout << "signal " << sig << ": exit " << end.exit_code
                  << (mid_file ? " in the middle of a file" : " between files") << ", after " << converted
                  << " of " << converted + untouched << " files (run of " << run_seconds_
                  << " s, signal after " << signal_delay() << " s)\n";
    }
}

// A hang-up comes more than once, and an operator may press Ctrl-C again: the run still ends
// the one orderly way, with the first signal's exit code and its line in the log once.
TEST_F(interrupted_run, a_second_signal_still_ends_the_run_the_orderly_way) {
    const tree_snapshot before = take_snapshot(base_->root());
    for (auto [first, second] : {std::pair{SIGHUP, SIGHUP}, std::pair{SIGINT, SIGTERM}}) {
        SCOPED_TRACE("signals " + std::to_string(first) + ", " + std::to_string(second));
        scratch_tree t;
        copy_tree(base_->root(), t.root());
        child_process run = start_kaldero(t.root(), {"/A"});
        wait_for_stop_handlers(run.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(signal_delay()));
        run.send(first);
        run.send(second);
        const child_end end = wait_for(run);

        EXPECT_EQ(end.exit_code, 128 + first);
        const auto log = log_lines_of(t.root());
        const std::string line = "Run interrupted by signal " + std::to_string(first) + ".";
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], line);
        EXPECT_EQ(log[log.size() - 2].rfind("Time to run: ", 0), 0u);
        EXPECT_EQ(log.back(), std::string(74, '='));
        EXPECT_EQ(read_file(t.path("CFILES.DAT")), before.files.at("CFILES.DAT"));
        EXPECT_EQ(work_files_left(t.root()), std::vector<std::string>{});
    }
}

// On a terminal the screen is left usable: after the last drawing come the attribute reset and
// the visible cursor.
TEST_F(interrupted_run, gives_the_terminal_back) {
    scratch_tree t;
    copy_tree(base_->root(), t.root());
    int master = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(t.root().c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        unsetenv("NO_COLOR");
        std::string binary = KALDERO_BINARY;
        std::string mode = "/A";
        char* argv[] = {binary.data(), mode.data(), nullptr};
        execve(binary.c_str(), argv, environ);
        _exit(127);
    }
    std::string drawn;
    bool signalled = false;
    wait_for_stop_handlers(pid);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (!signalled && seconds_since(started) >= signal_delay()) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 10) > 0) {
            char buffer[65536];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            drawn.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    ASSERT_FALSE(drawn.empty());
    // xterm's terminfo resets the attributes with ESC ( B ESC [ m.
    const std::size_t reset = drawn.rfind("\x1b[m");
    const std::size_t cursor_shown = drawn.rfind("\x1b[?25h");
    ASSERT_NE(reset, std::string::npos);
    ASSERT_NE(cursor_shown, std::string::npos);
    const std::size_t last_hidden = drawn.rfind("\x1b[?25l");
    EXPECT_TRUE(last_hidden == std::string::npos || last_hidden < cursor_shown);
    // Nothing but cursor moves may follow the give-back.
    const std::string tail = drawn.substr(std::max(reset, cursor_shown));
    EXPECT_LT(tail.size(), 32u) << "drawing went on after the terminal was given back";
    // Below row 25: a line feed from its first column (the pty's line discipline makes it CR LF).
    const std::size_t last_row = drawn.find("\x1b[25;1H", std::min(reset, cursor_shown));
    ASSERT_NE(last_row, std::string::npos) << "the cursor was not put on row 25";
    const std::string after = drawn.substr(last_row + 7);
    EXPECT_TRUE(after.starts_with("\r\n") || after.starts_with("\n")) << "nor moved below it";
}

}  // namespace
}  // namespace kaldero::testing
