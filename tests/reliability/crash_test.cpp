// The program killed outright (SIGKILL, as by a power cut or the OOM killer) at random moments
// of an all-files run: whatever moment it dies, the tree is sound, and the next run completes
// the work.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// How a test kills its runs: the environment they run in, how many runs at least and at most,
// how long it goes on after the least, and whether a rival run starts beside every fourth; a
// change to the generated tree, and how a run of it ends when it is not killed.
struct kill_plan {
    std::vector<std::string> env;
#ifdef _WIN32
    // A process costs far more to start there (and under Wine): 100 kills.
    int least_runs = 100;
    int most_runs = 100;
#else
    int least_runs = 200;
    int most_runs = 400;
#endif
    double seconds = 40;
    bool rivals = true;
    const char* label = "crash test";
    std::function<void(const fs::path&)> prepare = nullptr;
    int exit_code = 0;
};

// Runs an all-files run to the end, then kills runs at random moments of it: after every kill
// the tree is sound, and the next run completes the work.
void kill_at_random_moments(const kill_plan& plan) {
    scratch_tree base;
    generate_tree(base.root(), {.files = 20, .lines = 200, .records = 300, .seed = 7});
    if (plan.prepare) plan.prepare(base.root());
    ASSERT_EQ(run_kaldero(base.root(), {"/I"}).exit_code, 0);
    fs::remove(base.root() / "KALDERO.LOG");
    // Links planted at names the run creates, leading outside the tree to names not taken: the
    // invariants see that nothing is ever made there, whenever the run dies.
    scratch_tree victims;
    // (Not on Windows, where making a link needs a right a test program cannot count on: there
    // the kills are made without them.)
#ifndef _WIN32
    for (const char* name : {"SRC/FILE3.TMP", "SRC/file7.tmp", "CFILES.TMP", "MODS.TMP", "SRC/FILE5.ORG"})
        fs::create_symlink(victims.path(fs::path(name).filename().string()), base.root() / name);
#endif
    const tree_snapshot before = take_snapshot(base.root());
    const invariant_options options{.strfile_before_path = "GFILES/MODS.STR"};

    // Runs to the end: how long a run takes, which files it converts, the string file it leaves.
    const whole_runs whole = time_whole_runs(base.root(), before, [&](const fs::path& root) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for(start_kaldero(root, {"/A"}, plan.env)).exit_code, plan.exit_code);
        return seconds_since(started);
    });
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<std::string>& converted = whole.converted;
    const std::string strfile_after = whole.after.files.at("MODS.STR");
    const double typical = whole.seconds;

    std::mt19937 rng(20240120);
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    // The kills are spread over the time a run takes; a run that ends before its kill shows the
    // machine is faster now than when it was timed, and the spread shrinks.
    double window = typical;
    int runs = 0;
    int killed = 0;
    int broken = 0;
    int kept_out = 0;
    int left_more_records = 0;
    const auto started = std::chrono::steady_clock::now();
    // At least the least runs; more while the time allows.
    while (runs < plan.least_runs || (runs < plan.most_runs && seconds_since(started) < plan.seconds)) {
        ++runs;
        scratch_tree t;
        copy_tree(base.root(), t.root());
        const double delay = moment(rng) * window;
        child_process run = start_kaldero(t.root(), {"/A"}, plan.env);
        // Every fourth time a second run starts with it: whichever of them holds the lock, the
        // other changes nothing, and one that is killed gives the lock up.
        const bool rival = plan.rivals && runs % 4 == 0;
        std::optional<child_process> second;
        if (rival) second.emplace(start_kaldero(t.root(), {"/A"}, plan.env));
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        run.kill();
        const child_end end = wait_for(run);
        if (rival) {
            const child_end other = wait_for(*second);
            EXPECT_TRUE(other.exit_code == 0 || other.exit_code == 2) << other.exit_code << " " << other.signal;
            if (other.exit_code == 2) ++kept_out;
        }
        SCOPED_TRACE("run " + std::to_string(runs) + ", killed after " + std::to_string(delay) + " s");
        if (end.killed) {
            ++killed;
        } else {
            window *= 0.9;
            // A run that ends by itself leaves the string file every such run leaves.
            if (!rival) {
                EXPECT_TRUE(read_file(t.path("MODS.STR")) == strfile_after) << "the string file differs";
            }
        }
        if (fs::exists(t.path("MODS.STR")) && fs::file_size(t.path("MODS.STR")) > strfile_after.size())
            ++left_more_records;

        if (broken_after_kill(before, t.root(), options, converted, plan.exit_code, [&] {
                const program_result next = run_kaldero(t.root(), {"/A"});
                return std::make_pair(next.exit_code, next.out);
            }))
            ++broken;
        if (::testing::Test::HasFailure() && broken > 5) break;
    }
    std::cout << plan.label << ": " << runs << " runs, " << killed << " killed mid-run, " << kept_out
              << " rival runs kept out by the lock, " << left_more_records
              << " left more records than a whole run, " << broken
              << " broken (a run takes " << typical << " s; " << seconds_since(started) << " s)\n";
    EXPECT_GE(killed, runs / 2) << "the kills came too late to test anything";
    if (plan.exit_code != 0) {
        EXPECT_GE(left_more_records, runs / 10) << "too few kills came before the string file was cut back";
    }
}

TEST(crash, killed_at_any_moment_leaves_a_sound_tree_and_the_next_run_finishes_the_work) {
    kill_at_random_moments(kill_plan{});
}

// A slow disk: every flush of the barrier, the barrier's end and every rename take 4 ms more,
// so that they fill most of a run (some 40 renames and 4 barriers against a few tens of
// milliseconds of work), and most kills fall inside a barrier or between the renames of a
// group: work files flushed or not, some sources replaced and others not yet, the backups
// made, the string file pushed before the first rename.
TEST(crash, killed_inside_the_flush_barrier_or_the_renames_leaves_a_sound_tree) {
    kill_at_random_moments(kill_plan{.env = {"KALDERO_TEST_HOLD_SYNC=4"},
                                     .least_runs = 60,
                                     .most_runs = 150,
                                     .seconds = 30,
                                     .rivals = false,
                                     .label = "crash test in barriers and renames"});
}

// The string file has room for the new texts of the first files only (no blank record, 45
// records to spare): the pass that finds it full fails, and the records it appended are taken
// back before the run ends, while the files converted before it wait to take their places.
// Every take-back waits before it cuts the file, so that many kills fall inside it: 60 ms, and
// 400 ms where a run takes far longer (under Wine, a run on a busy machine takes seconds, and 60
// ms of it drew too few kills).
#ifdef _WIN32
constexpr const char* take_back_hold = "KALDERO_TEST_HOLD_MOMENT=taking back records:400";
#else
constexpr const char* take_back_hold = "KALDERO_TEST_HOLD_MOMENT=taking back records:60";
#endif

void fill_the_string_file(const fs::path& root) {
    const fs::path path = root / "GFILES" / "MODS.STR";
    std::string bytes = read_file(path);
    const std::size_t length = static_cast<unsigned char>(bytes[2]);
    for (std::size_t at = 3; at + length <= bytes.size(); at += length)
        if (bytes[at] == '\0') bytes.replace(at, 6, "Filler");
    const std::string filler = std::string("Filler") + std::string(length - 6, '\0');
    while ((bytes.size() - 3) / length < 32767 - 45) bytes += filler;
    write_file(path, bytes);
}

TEST(crash, killed_inside_the_take_back_of_a_failed_pass_leaves_a_sound_tree) {
    kill_at_random_moments(kill_plan{.env = {take_back_hold},
                                     .least_runs = 40,
                                     .most_runs = 100,
                                     .seconds = 10,
                                     .rivals = false,
                                     .label = "crash test in the take-back of records",
                                     .prepare = fill_the_string_file,
                                     .exit_code = 2});
}

}  // namespace
}  // namespace kaldero::testing
