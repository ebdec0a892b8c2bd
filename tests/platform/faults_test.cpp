/*
 * Runs real file operations in a temporary directory and makes a chosen one fail, to check the
 * returned result, errno, the call counts and the bytes left on disk. The state behind
 * faults::arm, fired, calls and disarm is shared by the whole process, so the fixture clears it
 * around each test. Calls are counted with or without an armed fault, and both arm and disarm
 * start the counts again. The last test walks a table of operations, running each once unhindered
 * and once with its own kind armed.
 */
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

using faults::file_op;
using testing::scoped_cwd;
using testing::temp_tree;

// tree_ must be declared before cwd_, which is built from its root. Disarming in the destructor
// matters when an ASSERT leaves a test early with a fault still armed.
class faults_test : public ::testing::Test {
protected:
    faults_test() : cwd_(tree_.root()) { faults::disarm(); }
    ~faults_test() override { faults::disarm(); }
    temp_tree tree_;
    scoped_cwd cwd_;
};

TEST_F(faults_test, the_nth_call_fails_with_the_given_errno) {
    auto f = file::open("OUT.BIN", open_mode::create);
    ASSERT_TRUE(f);
    // The fields are the kind of call, which call of that kind fails counting from 1, and the
    // errno it gives. Here "a" is write 1 and passes, "b" is write 2 and fails, "c" is write 3 and
    // passes.
    faults::arm({file_op::write, 2, ENOSPC});
    EXPECT_TRUE(f->write("a"));
    EXPECT_FALSE(faults::fired());
    // Cleared first, so that a value seen afterwards can only come from the failing call.
    errno = 0;
    EXPECT_FALSE(f->write("b"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(faults::fired());
    EXPECT_TRUE(f->write("c"));  // only the second
    EXPECT_TRUE(f->close());
    EXPECT_EQ(tree_.read("OUT.BIN"), "ac");
    EXPECT_EQ(faults::calls(file_op::write), 3);
    EXPECT_EQ(faults::calls(file_op::close), 1);
    // The tree's own read of OUT.BIN above does not go through the counted calls.
    EXPECT_EQ(faults::calls(file_op::read), 0);

    faults::disarm();
    EXPECT_FALSE(faults::fired());
    EXPECT_EQ(faults::calls(file_op::write), 0);
}

TEST_F(faults_test, every_later_call_fails_too) {
    tree_.write("IN.BIN", "abcdef");
    auto f = file::open("IN.BIN", open_mode::read);
    ASSERT_TRUE(f);
    // The final true keeps the fault in force from the second read on: read 1 takes 'a', reads 2
    // to 4 fail, and the first read after disarming takes 'b'.
    faults::arm({file_op::read, 2, EIO, faults::failure::error, true});
    char c;
    EXPECT_EQ(f->read(&c, 1), 1);
    for (int i = 0; i < 3; ++i) {
        errno = 0;
        EXPECT_EQ(f->read(&c, 1), -1);
        EXPECT_EQ(errno, EIO);
    }
    faults::disarm();
    EXPECT_EQ(f->read(&c, 1), 1);
    EXPECT_EQ(c, 'b');  // failed reads consumed nothing
}

TEST_F(faults_test, a_short_write_writes_half_and_fails) {
    auto f = file::open("OUT.BIN", open_mode::create);
    ASSERT_TRUE(f);
    // Of the ten bytes, the first five reach the file before the call reports failure, and the
    // position stays behind them, so "x" lands at offset 5.
    faults::arm({file_op::write, 1, ENOSPC, faults::failure::short_write});
    errno = 0;
    EXPECT_FALSE(f->write("0123456789"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(f->write("x"));  // later writes are whole again
    EXPECT_TRUE(f->close());
    EXPECT_EQ(tree_.read("OUT.BIN"), "01234x");
}

// write_at stands for a seek and a write: it fails as either of them would, in that order.
TEST_F(faults_test, write_at_fails_as_its_seek_or_its_write_would) {
    tree_.write("REC.BIN", "abcdefghij");
    auto f = file::open("REC.BIN", open_mode::read_write);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_at(3, "XY", 2));
    ASSERT_TRUE(f->write_at(12, "Z", 1));  // past the end: a hole of zeros, as seek and write
    // The length is given because the text holds zero bytes: ten old bytes, two zeros at offsets
    // 10 and 11, then Z make 13.
    EXPECT_EQ(tree_.read("REC.BIN"), std::string("abcXYfghij\0\0Z", 13));

    // Arming restarts the counts, so the writes of the two earlier write_at calls do not show in
    // the zero expected below.
    faults::arm({file_op::seek, 1, EIO});
    errno = 0;
    EXPECT_FALSE(f->write_at(0, "0123", 4));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(faults::calls(file_op::write), 0);  // a failed seek is never followed by a write

    faults::arm({file_op::write, 1, ENOSPC, faults::failure::short_write});
    errno = 0;
    EXPECT_FALSE(f->write_at(1, "0123", 4));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(faults::calls(file_op::seek), 1);
    faults::disarm();
    EXPECT_TRUE(f->close());
    EXPECT_EQ(tree_.read("REC.BIN"), std::string("a01XYfghij\0\0Z", 13));  // half, at 1
}

// A.C's permission bits given to B.C, which has others: one change of owner, one of the bits.
bool give_other_permissions() {
    // Both modes are set anew on each call, because a successful copy leaves them equal and the
    // next call would have no difference to carry over.
    std::filesystem::permissions("B.C", std::filesystem::perms::owner_read);
    std::filesystem::permissions("A.C", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return copy_permissions("A.C", "B.C");
}

TEST_F(faults_test, every_operation_asks_for_its_own_kind) {
    tree_.write("A.C", "a");
    struct case_ {
        const char* name;
        file_op op;
        bool (*call)();
    };
    // The order matters: the "create" case makes the B.C that the chmod and chown cases need, and
    // the rename of A.C onto itself keeps it there for the cases after it.
    const case_ cases[] = {
        {"open read", file_op::open, [] { return bool(file::open("A.C", open_mode::read)); }},
        {"open read_write", file_op::open,
         [] { return bool(file::open("A.C", open_mode::read_write)); }},
        {"read_write_create", file_op::create,
         [] { return bool(file::open("A.C", open_mode::read_write_create)); }},
        {"create", file_op::create, [] { return bool(file::open("B.C", open_mode::create)); }},
        {"append", file_op::create, [] { return bool(file::open("A.C", open_mode::append)); }},
        {"seek", file_op::seek, [] { return file::open("A.C", open_mode::read)->seek(0); }},
        {"flush", file_op::flush, [] { return file::open("A.C", open_mode::read)->flush(); }},
        {"flush directory", file_op::flush, [] { return flush_directory_of("A.C"); }},
        {"close", file_op::close, [] { return file::open("A.C", open_mode::read)->close(); }},
        {"rename", file_op::rename, [] { return rename_file("A.C", "A.C"); }},
        {"link", file_op::link, [] { return link_or_copy("A.C", "L.C"); }},
        {"remove", file_op::remove,
         [] { return file::open("R.TMP", open_mode::create) && remove_file("R.TMP"); }},
        {"chmod", file_op::chmod, [] { return give_other_permissions(); }},
        {"chown", file_op::chown, [] { return give_other_permissions(); }},
        {"stat", file_op::stat, [] { return entry_identity_of("A.C").has_value(); }},
    };
    for (const auto& c : cases) {
        faults::disarm();
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(faults::calls(c.op), 1) << c.name;

        // The count starts again here, so the successful call just made does not use up the first
        // one.
        faults::arm({c.op, 1, EACCES});
        errno = 0;
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(errno, EACCES) << c.name;
        // The unhindered call made L.C, so the failed one meets an existing target.
        if (c.op == file_op::link) {
            EXPECT_TRUE(tree_.exists("L.C")) << "the target is left alone";
        }
    }
    // Zeroes the counts, so that the two queries below account for the two stat calls expected and
    // no other kind shows any.
    faults::disarm();
    EXPECT_TRUE(file_exists("A.C"));
    EXPECT_TRUE(is_directory("."));
    // A look at an entry is a call of its own, and only that.
    for (int op = 0; op < static_cast<int>(file_op::count_); ++op)
        EXPECT_EQ(faults::calls(static_cast<file_op>(op)), op == static_cast<int>(file_op::stat) ? 2 : 0) << op;
}

}  // namespace
}  // namespace kaldero::platform
