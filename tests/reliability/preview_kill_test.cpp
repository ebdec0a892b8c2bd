// A preview stopped in the middle leaves the tree as it was: killed outright, only its private
// directory remains (and the next preview removes it); stopped by a signal it can catch, not
// even that.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
        // The program started below finds its private directory here.
        setenv("TMPDIR", temporary.path("tmp").c_str(), 1);
        before = tree_files(tree.root());
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    // Starts /P /A and sends `sig` once the preview has made copies of a few files.
    child_end stop_preview_with(int sig) {
        const pid_t pid = spawn_kaldero(tree.root(), {"/P", "/A"});
        const auto started = std::chrono::steady_clock::now();
        while (copies_under(temporary.path("tmp")) < 30 && seconds_since(started) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, sig);
        return wait_for(pid);
    }

    scratch_tree tree;
    scratch_tree temporary;
    std::map<std::string, std::string> before;
};

TEST_F(stopped_preview, killed_leaves_the_tree_and_the_next_preview_cleans_up) {
    const child_end end = stop_preview_with(SIGKILL);
    ASSERT_EQ(end.signal, SIGKILL) << "the run was over before the kill";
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
    const child_end end = stop_preview_with(SIGTERM);
    EXPECT_EQ(end.exit_code, 128 + SIGTERM);
    EXPECT_EQ(tree_files(tree.root()), before);
    EXPECT_TRUE(fs::is_empty(temporary.path("tmp")));
    EXPECT_TRUE(has_line_starting(log_lines_of(tree.root()), "Run interrupted by signal 15."));
    EXPECT_TRUE(has_line_starting(log_lines_of(tree.root()), "Preview only: nothing was changed."));
}

}  // namespace
}  // namespace kaldero::testing
