// The Windows build killed outright at random moments of an all-files run, as TerminateProcess
// kills it: under Wine a Windows process is the Unix process that `wine` became (it execs into
// the program), and SIGKILL ends it at once without a chance to run anything, as
// TerminateProcess (`wine taskkill /F`) does; a signal names the moment exactly, where taskkill
// would first have to start. Whatever moment it dies, every source is the old file or the new
// one, every call names a record that holds its literal, and the next run completes the work.
//
// Driven from the Linux build, it needs the program to kill:
//   KALDERO_KILL_EXE=build-win64/kaldero.exe build/tests/windows/wine_kill_test
// (run through wine, or KALDERO_KILL_RUNNER; with KALDERO_KILL_RUNNER= empty and a Linux
// binary as KALDERO_KILL_EXE it kills that instead). KALDERO_KILL_RUNS sets the number of kills
// (100). Without KALDERO_KILL_EXE the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The program under test and what runs it: wine for a Windows executable.
struct program_to_kill {
    std::string runner;  // empty: the program runs itself
    std::string exe;

    pid_t spawn(const fs::path& cwd, const std::string& switches) const {
        if (runner.empty()) return spawn_kaldero(cwd, {switches}, {}, exe.c_str());
        return spawn_kaldero(cwd, {exe, switches}, {}, runner.c_str());
    }
    child_end run(const fs::path& cwd, const std::string& switches) const { return wait_for(spawn(cwd, switches)); }
};

// Polls a running child: true once `path` exists, false once the child ended (reaped; its end
// in `end`).
bool wait_for_file_or_end(pid_t pid, const fs::path& path, child_end& end) {
    while (true) {
        if (fs::exists(path)) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(WineKill, KilledAtAnyMomentLeavesASoundTreeAndTheNextRunFinishesTheWork) {
    const std::optional<std::string> exe = setting("KALDERO_KILL_EXE");
    if (!exe || exe->empty()) GTEST_SKIP() << "set KALDERO_KILL_EXE to the kaldero.exe to kill";
    program_to_kill program{setting("KALDERO_KILL_RUNNER").value_or("/usr/bin/wine"), fs::absolute(*exe).string()};
    const int kills = std::atoi(setting("KALDERO_KILL_RUNS").value_or("100").c_str());

    scratch_tree base;
    generate_tree(base.root(), {.files = 20, .lines = 200, .records = 300, .seed = 7});
    ASSERT_EQ(program.run(base.root(), "/I").exit_code, 0);
    fs::remove(base.root() / "KALDERO.LOG");
    const tree_snapshot before = take_snapshot(base.root());
    const invariant_options options{.strfile_before_path = "GFILES/MODS.STR"};

    // A run to the end: how long it takes once its log exists (the program and the host are
    // started: Wine's start is most of the time and holds nothing to test), and what it converts.
    const whole_runs whole = time_whole_runs(base.root(), before, [&](const fs::path& root) {
        const pid_t pid = program.spawn(root, "/A");
        child_end end;
        const bool logging = wait_for_file_or_end(pid, root / "KALDERO.LOG", end);
        const auto started = std::chrono::steady_clock::now();
        if (logging) end = wait_for(pid);
        EXPECT_EQ(end.exit_code, 0);
        return seconds_since(started);
    });
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<std::string>& converted = whole.converted;
    const double typical = whole.seconds;

    std::mt19937 rng(20270102);
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    double window = typical;
    int killed = 0;
    int broken = 0;
    int kept_out = 0;
    for (int run = 1; run <= kills; ++run) {
        scratch_tree t;
        copy_tree(base.root(), t.root());
        const pid_t pid = program.spawn(t.root(), "/A");
        // Every fourth time a second run starts with it: whichever holds the lock, the other
        // changes nothing, and one that is killed gives the lock up.
        const bool rival = run % 4 == 0;
        const pid_t second = rival ? program.spawn(t.root(), "/A") : -1;
        const double delay = moment(rng) * window;
        child_end end;
        if (wait_for_file_or_end(pid, t.path("KALDERO.LOG"), end)) {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            kill(pid, SIGKILL);
            end = wait_for(pid);
        }
        if (rival) {
            const child_end other = wait_for(second);
            EXPECT_TRUE(other.exit_code == 0 || other.exit_code == 2) << other.exit_code << " " << other.signal;
            if (other.exit_code == 2) ++kept_out;
        }
        SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(delay) + " s after its log began");
        if (end.signal == SIGKILL) ++killed; else window *= 0.9;

        if (broken_after_kill(before, t.root(), options, converted, 0, [&] {
                return std::make_pair(program.run(t.root(), "/A").exit_code, std::string());
            }))
            ++broken;
        if (::testing::Test::HasFailure() && broken > 5) break;
    }
    std::cout << "kill test of " << program.exe << ": " << kills << " runs, " << killed << " killed mid-run, "
              << kept_out << " rival runs kept out by the lock, " << broken << " broken (a run takes "
              << typical << " s once its log began)\n";
    EXPECT_GE(killed, kills / 2) << "the kills came too late to test anything";
}

}  // namespace
}  // namespace kaldero::testing
