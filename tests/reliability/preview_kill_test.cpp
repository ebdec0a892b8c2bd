// A preview stopped in the middle leaves the tree as it was: killed outright, only its private
// directory remains (and the next preview removes it); stopped by a signal it can catch, not
// even that.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/host.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> files = take_snapshot(root).files;
    files.erase("KALDERO.LOG");
    files.erase("KALDERO.DIF");
    return files;
}

// The copies in every private directory under `base`.
int copies_under(const fs::path& base) {
    int count = 0;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(base, ec))
        for (auto it = fs::directory_iterator(dir.path(), ec); !ec && it != fs::directory_iterator(); ++it) ++count;
    return count;
}

class stopped_preview : public ::testing::Test {
protected:
    void SetUp() override {
        generate_tree(tree.root(), {.files = 100, .lines = 400, .records = 1500, .seed = 5});
        ASSERT_EQ(run_kaldero(tree.root(), {"/I"}).exit_code, 0);
        fs::create_directory(temporary.path("tmp"));
        // The program started below finds its private directory here (TMP and TEMP name it
        // on Windows).
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            temporary_dir.emplace_back(name, temporary.path("tmp").string());
        before = tree_files(tree.root());
    }
    void TearDown() override { temporary_dir.clear(); }

    // Starts /P /A and stops it (with stop) once the preview has made copies of a few files.
    child_end stop_preview_with(const std::function<void(child_process&)>& stop) {
        child_process run = start_kaldero(tree.root(), {"/P", "/A"});
        const auto started = std::chrono::steady_clock::now();
        while (copies_under(temporary.path("tmp")) < 30 && seconds_since(started) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop(run);
        return wait_for(run);
    }

    scratch_tree tree;
    scratch_tree temporary;
    std::list<scoped_env> temporary_dir;
    std::map<std::string, std::string> before;
};

TEST_F(stopped_preview, killed_leaves_the_tree_and_the_next_preview_cleans_up) {
    const child_end end = stop_preview_with([](child_process& run) { run.kill(); });
    ASSERT_TRUE(end.killed) << "the run was over before the kill";
    EXPECT_EQ(tree_files(tree.root()), before);
    EXPECT_FALSE(fs::exists(tree.path("KALDERO.DIF")));
    EXPECT_GE(copies_under(temporary.path("tmp")), 30) << "the killed run's copies are left";

    const program_result next = run_kaldero(tree.root(), {"/P", "/A"});
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(tree_files(tree.root()), before);
    EXPECT_TRUE(fs::is_empty(temporary.path("tmp"))) << "both private directories are gone";
    EXPECT_TRUE(fs::exists(tree.path("KALDERO.DIF")));
}

TEST_F(stopped_preview, terminated_removes_its_copies) {
#ifdef _WIN32
    GTEST_SKIP() << "needs signals";
#else
    const child_end end = stop_preview_with([](child_process& run) { run.send(SIGTERM); });
    EXPECT_EQ(end.exit_code, 128 + SIGTERM);
    EXPECT_EQ(tree_files(tree.root()), before);
    EXPECT_TRUE(fs::is_empty(temporary.path("tmp")));
    EXPECT_TRUE(has_line_starting(log_lines_of(tree.root()), "Run interrupted by signal 15."));
    EXPECT_TRUE(has_line_starting(log_lines_of(tree.root()), "Preview only: nothing was changed."));
#endif
}

}  // namespace
}  // namespace kaldero::testing
