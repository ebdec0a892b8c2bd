#include "platform/preview.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/platform/host_environment.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

namespace fs = std::filesystem;
using testing::scoped_cwd;
using testing::temp_tree;

class preview_test : public ::testing::Test {
protected:
    preview_test() {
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
    ~preview_test() override {
        preview::stop();
        unsetenv("TMPDIR");
#ifdef _WIN32
        setenv("TMP", previous_tmp_.c_str(), 1);
#endif
        forget_directory_listings();
    }

    static std::string read(std::string_view path) {
        auto f = file::open(path, open_mode::read);
        if (!f) return "<missing>";
        std::string bytes;
        char buffer[64];
        // A negative count ends the loop like end of file, so a failed read returns the bytes
        // gathered so far.
        for (long n; (n = f->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    static bool write(std::string_view path, open_mode mode, std::string_view bytes) {
        auto f = file::open(path, mode);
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
};

// What a conversion does to its files, seen through the copies and in the tree.
TEST_F(preview_test, run_sees_its_changes_and_the_tree_keeps_none) {
    ASSERT_TRUE(preview::start());
    EXPECT_TRUE(preview::active());
    EXPECT_EQ(private_directories(), 1u);
    preview::pass_through("LOG.TXT");

    // A work file written, the source kept as a backup, the work file taking its place.
    ASSERT_TRUE(write("SRC\\BBS.TMP", open_mode::create, "new text\n"));
    EXPECT_TRUE(file_exists("SRC\\BBS.TMP"));
    ASSERT_TRUE(link_or_copy("SRC\\BBS.C", "SRC\\BBS.ORG"));
    ASSERT_TRUE(rename_file("SRC\\BBS.TMP", "SRC\\BBS.C"));
    EXPECT_FALSE(file_exists("SRC\\BBS.TMP"));
    EXPECT_EQ(read("SRC\\BBS.C"), "new text\n");
    EXPECT_EQ(read("SRC\\BBS.ORG"), "old text\n");
    // The tree's bytes, even though the same name now reads as "new text" for the run.
    EXPECT_EQ(preview::read_original("SRC\\BBS.C"), "old text\n");
    EXPECT_EQ(preview::relative_host_path("SRC\\", "SRC\\BBS.C"), "bbs.c");

    // A file updated in place starts from its bytes; one removed is gone for the run.
    ASSERT_TRUE(write("SRC\\BBS.ORG", open_mode::append, "more\n"));
    EXPECT_EQ(read("SRC\\BBS.ORG"), "old text\nmore\n");
    ASSERT_TRUE(remove_file("SRC\\BBS.ORG"));
    EXPECT_FALSE(file_exists("SRC\\BBS.ORG"));
    EXPECT_FALSE(remove_file("SRC\\BBS.ORG"));
    EXPECT_FALSE(rename_file("SRC\\NONE.TMP", "SRC\\NONE.C"));
    EXPECT_FALSE(file_exists("SRC\\NONE.C"));
    // Plain read_write does not create a missing file; read_write_create does.
    EXPECT_EQ(file::open("SRC\\NONE.C", open_mode::read_write), nullptr);

    // The log reaches the tree.
    ASSERT_TRUE(write("LOG.TXT", open_mode::append, "more\n"));

    // tree reads the disk directly, whereas read() goes through file::open and sees the run's
    // view.
    EXPECT_EQ(tree.read("SRC/bbs.c"), "old text\n");
    EXPECT_FALSE(tree.exists("SRC/BBS.TMP"));
    EXPECT_FALSE(tree.exists("SRC/BBS.ORG"));
    EXPECT_EQ(tree.read("LOG.TXT"), "logged\nmore\n");

    preview::stop();
    EXPECT_FALSE(preview::active());
    EXPECT_EQ(private_directories(), 0u);
    EXPECT_EQ(read("SRC\\BBS.C"), "old text\n");
    EXPECT_FALSE(file_exists("SRC\\BBS.ORG"));
}

TEST_F(preview_test, removing_a_file_of_the_tree_keeps_it) {
    ASSERT_TRUE(preview::start());
    ASSERT_TRUE(remove_file("SRC\\BBS.C"));
    EXPECT_FALSE(file_exists("SRC\\BBS.C"));
    EXPECT_FALSE(file::open("SRC\\BBS.C", open_mode::read));
    EXPECT_EQ(read("SRC\\BBS.C"), "<missing>");
    // Created again, it starts empty.
    ASSERT_TRUE(write("SRC\\BBS.C", open_mode::read_write_create, ""));
    // Empty, not "<missing>": the file exists again, without the bytes it had before its removal.
    EXPECT_EQ(read("SRC\\BBS.C"), "");
    EXPECT_EQ(tree.read("SRC/bbs.c"), "old text\n");
}

// A name the real run could not make or write (a directory holds it) fails in the preview too,
// with the errno of the real call, and nothing is made for it.
TEST_F(preview_test, a_name_the_tree_holds_a_directory_under_fails_as_it_would) {
    fs::create_directory(tree.path("SRC/BBS.ORG"));
    ASSERT_TRUE(preview::start());
    ASSERT_TRUE(write("SRC\\BBS.TMP", open_mode::create, "converted\n"));
    const struct {
        const char* what;
        bool (*attempt)();
        int error;
    } cases[] = {
        // A new file is made only where nothing stands, as the real run makes it.
        {"create", [] { return file::open("SRC\\BBS.ORG", open_mode::create) != nullptr; }, EEXIST},
        {"write in place", [] { return file::open("SRC\\BBS.ORG", open_mode::read_write) != nullptr; }, EISDIR},
        {"link", [] { return link_or_copy("SRC\\BBS.C", "SRC\\BBS.ORG"); }, EISDIR},
        {"rename onto", [] { return rename_file("SRC\\BBS.TMP", "SRC\\BBS.ORG"); }, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_FALSE(c.attempt());
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(read("SRC\\BBS.TMP"), "converted\n");
    EXPECT_TRUE(is_directory("SRC\\BBS.ORG"));
    preview::stop();
    EXPECT_TRUE(fs::is_directory(tree.path("SRC/BBS.ORG")));
    EXPECT_TRUE(fs::is_empty(tree.path("SRC/BBS.ORG")));
    EXPECT_FALSE(fs::exists(tree.path("SRC/BBS.TMP")));
}

}  // namespace
}  // namespace kaldero::platform
