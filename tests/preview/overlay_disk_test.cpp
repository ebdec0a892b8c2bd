#include "preview/overlay_disk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/platform/host_environment.h"
#include "tests/support/host.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_tree.h"

namespace kaldero {
namespace {

namespace fs = std::filesystem;
using platform::disk;
using platform::file;
using platform::open_mode;
using testing::scoped_cwd;
using testing::temp_tree;

class overlay_disk_test : public ::testing::Test {
protected:
    overlay_disk_test() {
        tree.write("SRC/bbs.c", "old text\n");
        tree.write("LOG.TXT", "logged\n");
        fs::create_directory(tree.path("tmp"));
        setenv("TMPDIR", tree.path("tmp").string().c_str(), 1);
#ifdef _WIN32
        // Windows takes its temporary directory from TMP.
        if (const char* tmp = getenv("TMP")) previous_tmp_ = tmp;
        setenv("TMP", tree.path("tmp").string().c_str(), 1);
#endif
    }
    ~overlay_disk_test() override {
        copies.stop();
        unsetenv("TMPDIR");
#ifdef _WIN32
        setenv("TMP", previous_tmp_.c_str(), 1);
#endif
        platform::forget_directory_listings();
    }

    static std::string read(disk& on, std::string_view path) {
        auto f = on.open(path, open_mode::read);
        if (!f) return "<missing>";
        std::string bytes;
        char buffer[64];
        for (long n; (n = f->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    static bool write(disk& on, std::string_view path, open_mode mode, std::string_view bytes) {
        auto f = on.open(path, mode);
        return f && f->write(bytes) && f->close();
    }

    std::size_t private_directories() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tree.path("tmp"))) ++n;
        return n;
    }

    temp_tree tree;
    scoped_cwd cwd{tree.root()};
    std::string previous_tmp_;
    overlay_disk copies{platform::host_disk()};
};

// What a conversion does to its files, seen through the copies and in the tree.
TEST_F(overlay_disk_test, run_sees_its_changes_and_the_tree_keeps_none) {
    ASSERT_TRUE(copies.start());
    EXPECT_TRUE(copies.active());
    EXPECT_EQ(private_directories(), 1u);
    copies.pass_through("LOG.TXT");

    // A work file written, the source kept as a backup, the work file taking its place.
    ASSERT_TRUE(write(copies, "SRC\\BBS.TMP", open_mode::create, "new text\n"));
    EXPECT_TRUE(copies.file_exists("SRC\\BBS.TMP"));
    ASSERT_TRUE(copies.link_or_copy("SRC\\BBS.C", "SRC\\BBS.ORG"));
    ASSERT_TRUE(copies.rename_file("SRC\\BBS.TMP", "SRC\\BBS.C"));
    EXPECT_FALSE(copies.file_exists("SRC\\BBS.TMP"));
    EXPECT_EQ(read(copies, "SRC\\BBS.C"), "new text\n");
    EXPECT_EQ(read(copies, "SRC\\BBS.ORG"), "old text\n");
    EXPECT_EQ(copies.read_original("SRC\\BBS.C"), "old text\n");
    EXPECT_EQ(platform::preview::relative_host_path("SRC\\", "SRC\\BBS.C"), "bbs.c");

    // A file updated in place starts from its bytes; one removed is gone for the run.
    ASSERT_TRUE(write(copies, "SRC\\BBS.ORG", open_mode::append, "more\n"));
    EXPECT_EQ(read(copies, "SRC\\BBS.ORG"), "old text\nmore\n");
    ASSERT_TRUE(copies.remove_file("SRC\\BBS.ORG"));
    EXPECT_FALSE(copies.file_exists("SRC\\BBS.ORG"));
    EXPECT_FALSE(copies.remove_file("SRC\\BBS.ORG"));
    EXPECT_FALSE(copies.rename_file("SRC\\NONE.TMP", "SRC\\NONE.C"));
    EXPECT_FALSE(copies.file_exists("SRC\\NONE.C"));
    EXPECT_EQ(copies.open("SRC\\NONE.C", open_mode::read_write), nullptr);

    // The log reaches the tree.
    ASSERT_TRUE(write(copies, "LOG.TXT", open_mode::append, "more\n"));

    EXPECT_EQ(tree.read("SRC/bbs.c"), "old text\n");
    EXPECT_FALSE(tree.exists("SRC/BBS.TMP"));
    EXPECT_FALSE(tree.exists("SRC/BBS.ORG"));
    EXPECT_EQ(tree.read("LOG.TXT"), "logged\nmore\n");

    copies.stop();
    EXPECT_FALSE(copies.active());
    EXPECT_EQ(private_directories(), 0u);
    EXPECT_EQ(read(copies, "SRC\\BBS.C"), "old text\n");
    EXPECT_FALSE(copies.file_exists("SRC\\BBS.ORG"));
}

// A match of a name tells no identity but the one the run sees: the tree's entry is not the
// run's file once the run has written or removed it.
TEST_F(overlay_disk_test, a_match_tells_no_identity_of_the_tree_for_a_file_the_run_changed) {
    ASSERT_TRUE(copies.start());
    ASSERT_TRUE(write(copies, "SRC\\bbs.c", open_mode::append, "more\n"));
    tree.write("SRC/keep.c", "kept\n");
    tree.write("SRC/gone.c", "gone\n");
    ASSERT_TRUE(copies.remove_file("SRC\\gone.c"));
#ifndef _WIN32
    EXPECT_TRUE(copies.match_name("SRC\\keep.c").identity) << "the host's match looks at the entry";
#endif
    for (const char* name : {"SRC\\bbs.c", "SRC\\keep.c", "SRC\\gone.c"}) {
        SCOPED_TRACE(name);
        const platform::name_match match = copies.match_name(name);
        EXPECT_TRUE(match.exact);
        if (match.identity) {
            EXPECT_EQ(match.identity, copies.identity_of(name));
        }
    }
}

TEST_F(overlay_disk_test, removing_a_file_of_the_tree_keeps_it) {
    ASSERT_TRUE(copies.start());
    ASSERT_TRUE(copies.remove_file("SRC\\BBS.C"));
    EXPECT_FALSE(copies.file_exists("SRC\\BBS.C"));
    EXPECT_FALSE(copies.open("SRC\\BBS.C", open_mode::read));
    EXPECT_EQ(read(copies, "SRC\\BBS.C"), "<missing>");
    // Created again, it starts empty.
    ASSERT_TRUE(write(copies, "SRC\\BBS.C", open_mode::read_write_create, ""));
    EXPECT_EQ(read(copies, "SRC\\BBS.C"), "");
    EXPECT_EQ(tree.read("SRC/bbs.c"), "old text\n");
}

// A name the real run could not make or write (a directory holds it) fails in the preview too,
// with the errno of the real call, and nothing is made for it.
TEST_F(overlay_disk_test, a_name_the_tree_holds_a_directory_under_fails_as_it_would) {
    fs::create_directory(tree.path("SRC/BBS.ORG"));
    ASSERT_TRUE(copies.start());
    ASSERT_TRUE(write(copies, "SRC\\BBS.TMP", open_mode::create, "converted\n"));
    const struct {
        const char* what;
        bool (*attempt)(overlay_disk&);
        int error;
    } cases[] = {
        // A new file is made only where nothing stands, as the real run makes it.
        {"create", [](overlay_disk& d) { return d.open("SRC\\BBS.ORG", open_mode::create) != nullptr; }, EEXIST},
        {"write in place", [](overlay_disk& d) { return d.open("SRC\\BBS.ORG", open_mode::read_write) != nullptr; }, EISDIR},
        {"link", [](overlay_disk& d) { return d.link_or_copy("SRC\\BBS.C", "SRC\\BBS.ORG"); }, EISDIR},
        {"rename onto", [](overlay_disk& d) { return d.rename_file("SRC\\BBS.TMP", "SRC\\BBS.ORG"); }, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_FALSE(c.attempt(copies));
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(read(copies, "SRC\\BBS.TMP"), "converted\n");
    EXPECT_TRUE(copies.is_directory("SRC\\BBS.ORG"));
    copies.stop();
    EXPECT_TRUE(fs::is_directory(tree.path("SRC/BBS.ORG")));
    EXPECT_TRUE(fs::is_empty(tree.path("SRC/BBS.ORG")));
    EXPECT_FALSE(fs::exists(tree.path("SRC/BBS.TMP")));
}

// Permissions given to a file of the tree go to its copy: the tree's file keeps its own.
TEST_F(overlay_disk_test, permissions_given_to_a_file_go_to_its_copy) {
    tree.write("RO.C", "read only\n");
    fs::permissions(tree.path("RO.C"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(copies.start());
    ASSERT_TRUE(copies.copy_permissions("RO.C", "SRC\\BBS.C"));
    const auto seen = copies.open("SRC\\BBS.C", open_mode::read);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->read_only());
    EXPECT_NE(fs::status(tree.path("SRC/bbs.c")).permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(tree.path("RO.C"), fs::perms::owner_write, fs::perm_options::add);
}

// On Windows the copies' path starts with a drive letter: a KALDERO_DRIVE_X set for the tree's
// drives must not send them elsewhere.
TEST_F(overlay_disk_test, copies_are_reached_whatever_drive_is_mapped) {
#ifndef _WIN32
    GTEST_SKIP() << "host paths have no drive letter";
#else
    const std::string temporary = fs::absolute(tree.path("tmp")).string();
    ASSERT_TRUE(temporary.size() > 1 && temporary[1] == ':') << temporary;
    fs::create_directory(tree.path("elsewhere"));
    const testing::scoped_env mapped(std::string("KALDERO_DRIVE_") + temporary[0], tree.path("elsewhere").string());
    ASSERT_TRUE(copies.start());
    ASSERT_TRUE(write(copies, "SRC\\BBS.TMP", open_mode::create, "new text\n"));
    EXPECT_EQ(read(copies, "SRC\\BBS.TMP"), "new text\n");
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
#endif
}

// The overlay is a decorator: what the run only reads goes to the disk it wraps as the run
// spelled it, every write goes there as a write of a copy in the private directory, and the
// moves and removals of copies are the overlay's own bookkeeping.
TEST_F(overlay_disk_test, writes_reach_the_wrapped_disk_as_copies_and_reads_as_they_are) {
    testing::recording_disk inner(platform::host_disk());
    overlay_disk over(inner);
    ASSERT_TRUE(over.start());
    over.pass_through("LOG.TXT");

    EXPECT_EQ(read(over, "SRC\\BBS.C"), "old text\n");
    EXPECT_TRUE(over.file_exists("SRC\\BBS.C"));
    EXPECT_EQ(inner.calls_of("open "), std::vector<std::string>{"open SRC\\BBS.C read"});
    EXPECT_EQ(inner.calls_of("stat "), std::vector<std::string>{"stat SRC\\BBS.C"});

    inner.calls.clear();
    ASSERT_TRUE(write(over, "SRC\\BBS.TMP", open_mode::create, "new text\n"));
    ASSERT_TRUE(over.rename_file("SRC\\BBS.TMP", "SRC\\BBS.C"));
    EXPECT_EQ(read(over, "SRC\\BBS.C"), "new text\n");
    ASSERT_TRUE(write(over, "LOG.TXT", open_mode::append, "more\n"));
    const std::vector<std::string> opens = inner.calls_of("open ");
    ASSERT_EQ(opens.size(), 3u);
    // The work file's copy is made afresh, never as a work file of the tree (no record of it).
    const std::string copy = opens[0].substr(5, opens[0].size() - 5 - std::string(" replace").size());
    EXPECT_EQ(opens[0], "open " + copy + " replace");
    EXPECT_NE(copy.find("kaldero-preview-"), std::string::npos) << copy;
    // Renamed, the copy answers for the source.
    EXPECT_EQ(opens[1], "open " + copy + " read");
    EXPECT_EQ(opens[2], "open LOG.TXT append");
    EXPECT_TRUE(inner.calls_of("rename_file").empty());
    EXPECT_TRUE(inner.calls_of("remove").empty());
    EXPECT_EQ(tree.read("SRC/bbs.c"), "old text\n");
    EXPECT_EQ(tree.read("LOG.TXT"), "logged\nmore\n");

    // Stopped, every call goes to the wrapped disk as it is.
    over.stop();
    inner.calls.clear();
    EXPECT_EQ(read(over, "SRC\\BBS.C"), "old text\n");
    EXPECT_EQ(inner.calls, std::vector<std::string>{"open SRC\\BBS.C read"});
}

}  // namespace
}  // namespace kaldero
