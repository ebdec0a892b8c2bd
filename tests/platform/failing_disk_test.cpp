#include "tests/support/failing_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <new>

#include "platform/files.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

using platform::open_mode;

class faults_test : public ::testing::Test {
protected:
    faults_test() : cwd_(tree_.root()) {}
    temp_tree tree_;
    scoped_cwd cwd_;
    failing_disk disk_;
};

TEST_F(faults_test, the_nth_call_fails_with_the_given_errno) {
    auto f = disk_.open("OUT.BIN", open_mode::create);
    ASSERT_TRUE(f);
    disk_.arm({file_op::write, 2, ENOSPC});
    EXPECT_TRUE(f->write("a"));
    EXPECT_FALSE(disk_.fired());
    errno = 0;
    EXPECT_FALSE(f->write("b"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(disk_.fired());
    EXPECT_TRUE(f->write("c"));  // only the second
    EXPECT_TRUE(f->close());
    EXPECT_EQ(tree_.read("OUT.BIN"), "ac");
    EXPECT_EQ(disk_.calls(file_op::write), 3);
    EXPECT_EQ(disk_.calls(file_op::close), 1);
    EXPECT_EQ(disk_.calls(file_op::read), 0);

    disk_.disarm();
    EXPECT_FALSE(disk_.fired());
    EXPECT_EQ(disk_.calls(file_op::write), 0);
}

TEST_F(faults_test, every_later_call_fails_too) {
    tree_.write("IN.BIN", "abcdef");
    auto f = disk_.open("IN.BIN", open_mode::read);
    ASSERT_TRUE(f);
    disk_.arm({file_op::read, 2, EIO, failure::error, true});
    char c;
    EXPECT_EQ(f->read(&c, 1), 1);
    for (int i = 0; i < 3; ++i) {
        errno = 0;
        EXPECT_EQ(f->read(&c, 1), -1);
        EXPECT_EQ(errno, EIO);
    }
    disk_.disarm();
    EXPECT_EQ(f->read(&c, 1), 1);
    EXPECT_EQ(c, 'b');  // failed reads consumed nothing
}

TEST_F(faults_test, a_short_write_writes_half_and_fails) {
    auto f = disk_.open("OUT.BIN", open_mode::create);
    ASSERT_TRUE(f);
    disk_.arm({file_op::write, 1, ENOSPC, failure::short_write});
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
    auto f = disk_.open("REC.BIN", open_mode::read_write);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_at(3, "XY", 2));
    ASSERT_TRUE(f->write_at(12, "Z", 1));  // past the end: a hole of zeros, as seek and write
    EXPECT_EQ(tree_.read("REC.BIN"), std::string("abcXYfghij\0\0Z", 13));

    disk_.arm({file_op::seek, 1, EIO});
    errno = 0;
    EXPECT_FALSE(f->write_at(0, "0123", 4));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(disk_.calls(file_op::write), 0);  // a failed seek is never followed by a write

    disk_.arm({file_op::write, 1, ENOSPC, failure::short_write});
    errno = 0;
    EXPECT_FALSE(f->write_at(1, "0123", 4));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(disk_.calls(file_op::seek), 1);
    disk_.disarm();
    EXPECT_TRUE(f->close());
    EXPECT_EQ(tree_.read("REC.BIN"), std::string("a01XYfghij\0\0Z", 13));  // half, at 1
}

// A.C's permission bits given to B.C, which has others: one change of owner, one of the bits.
bool give_other_permissions(platform::disk& disk) {
    std::filesystem::permissions("B.C", std::filesystem::perms::owner_read);
    std::filesystem::permissions("A.C", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return disk.copy_permissions("A.C", "B.C");
}

TEST_F(faults_test, every_operation_asks_for_its_own_kind) {
    tree_.write("A.C", "a");
    struct case_ {
        const char* name;
        file_op op;
        bool (*call)(platform::disk&);
    };
    const case_ cases[] = {
        {"open read", file_op::open, [](platform::disk& d) { return bool(d.open("A.C", open_mode::read)); }},
        {"open read_write", file_op::open,
         [](platform::disk& d) { return bool(d.open("A.C", open_mode::read_write)); }},
        {"read_write_create", file_op::create,
         [](platform::disk& d) { return bool(d.open("A.C", open_mode::read_write_create)); }},
        {"create", file_op::create, [](platform::disk& d) { return bool(d.open("B.C", open_mode::create)); }},
        {"append", file_op::create, [](platform::disk& d) { return bool(d.open("A.C", open_mode::append)); }},
        {"seek", file_op::seek, [](platform::disk& d) { return d.open("A.C", open_mode::read)->seek(0); }},
        {"flush", file_op::flush, [](platform::disk& d) { return d.open("A.C", open_mode::read)->flush(); }},
        {"flush directory", file_op::flush, [](platform::disk& d) { return d.flush_directory_of("A.C"); }},
        {"close", file_op::close, [](platform::disk& d) { return d.open("A.C", open_mode::read)->close(); }},
        {"rename", file_op::rename, [](platform::disk& d) { return d.rename_file("A.C", "A.C"); }},
        {"link", file_op::link, [](platform::disk& d) { return d.link_or_copy("A.C", "L.C"); }},
        {"remove", file_op::remove,
         [](platform::disk& d) { return d.open("R.TMP", open_mode::create) && d.remove_file("R.TMP"); }},
        {"chmod", file_op::chmod, [](platform::disk& d) { return give_other_permissions(d); }},
        {"chown", file_op::chown, [](platform::disk& d) { return give_other_permissions(d); }},
        {"stat", file_op::stat, [](platform::disk& d) { return d.entry_identity_of("A.C").has_value(); }},
    };
    for (const auto& c : cases) {
        disk_.disarm();
        EXPECT_TRUE(c.call(disk_)) << c.name;
        EXPECT_EQ(disk_.calls(c.op), 1) << c.name;

        disk_.arm({c.op, 1, EACCES});
        errno = 0;
        EXPECT_FALSE(c.call(disk_)) << c.name;
        EXPECT_EQ(errno, EACCES) << c.name;
        if (c.op == file_op::link) {
            EXPECT_TRUE(tree_.exists("L.C")) << "the target is left alone";
        }
    }
    disk_.disarm();
    EXPECT_TRUE(disk_.file_exists("A.C"));
    EXPECT_TRUE(disk_.is_directory("."));
    // A look at an entry is a call of its own; the first in a directory reads its names.
    for (int op = 0; op < static_cast<int>(file_op::count_); ++op) {
        const auto kind = static_cast<file_op>(op);
        EXPECT_EQ(disk_.calls(kind), kind == file_op::stat ? 2 : kind == file_op::list ? 1 : 0) << op_name(kind);
    }
}

// A directory's names are read at the first operation on a path in it, as the host reads them
// once and keeps them: a failed listing fails that operation, and a listing asked for itself is
// read every time.
TEST_F(faults_test, a_failed_listing_fails_the_operation_that_reads_it) {
    tree_.write("A.C", "a");
    std::filesystem::create_directory(tree_.path("SUB"));
    tree_.write("SUB/B.C", "b");
    disk_.arm({file_op::list, 2, EIO});
    EXPECT_TRUE(disk_.open("A.C", open_mode::read));
    EXPECT_TRUE(disk_.open("a.c", open_mode::read));  // the same directory: no second listing
    errno = 0;
    EXPECT_FALSE(disk_.open("SUB\\B.C", open_mode::read));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(disk_.open("sub/b.c", open_mode::read));
    EXPECT_EQ(disk_.calls(file_op::list), 2);
    EXPECT_EQ(disk_.calls(file_op::open), 4);
    EXPECT_TRUE(disk_.regular_file_names("SUB\\"));
    EXPECT_EQ(disk_.calls(file_op::list), 3);
}

// The host looks at the file it has just opened: the open was made (the new file is there), and
// that look failing fails it.
TEST_F(faults_test, a_failed_look_at_the_opened_file_fails_the_open) {
    disk_.arm({file_op::stat, 1, EACCES});
    errno = 0;
    EXPECT_FALSE(disk_.open("NEW.TMP", open_mode::create));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(std::filesystem::remove(tree_.path("NEW.TMP")));
}

// A look through an open file's handle, and the look a match of a name makes at the entry it
// finds, are looks at an entry: failed, the handle tells nothing, the match no identity (it
// still names its file). What the open saw is no call.
TEST_F(faults_test, the_looks_of_a_handle_and_of_a_match_fail_as_looks) {
    tree_.write("A.C", "a");
    auto f = disk_.open("A.C", open_mode::read);
    ASSERT_TRUE(f);
    disk_.arm({file_op::stat, 1, EACCES});
    errno = 0;
    EXPECT_FALSE(f->facts());
    EXPECT_EQ(errno, EACCES);
    ASSERT_TRUE(f->facts());
    EXPECT_EQ(f->facts()->version, f->opened_version());
    EXPECT_EQ(disk_.calls(file_op::stat), 3);
    if (disk_.match_name("A.C").identity) {  // a host whose match looks at the entry
        EXPECT_EQ(disk_.calls(file_op::stat), 4);
        disk_.arm({file_op::stat, 1, EACCES});
        const platform::name_match failed = disk_.match_name("A.C");
        EXPECT_TRUE(failed.exact);
        EXPECT_FALSE(failed.identity);
    }
}

// A barrier of flushes asks about each file in its order: the one that fails fails alone.
TEST_F(faults_test, a_failed_flush_in_a_barrier_fails_its_own_file_only) {
    auto a = disk_.open("A.BIN", open_mode::create);
    auto b = disk_.open("B.BIN", open_mode::create);
    auto c = platform::file::open("C.BIN", open_mode::create);  // not one of the double's own
    ASSERT_TRUE(a && b && c);
    disk_.arm({file_op::flush, 2, EIO});
    EXPECT_EQ(disk_.flush_together({a.get(), b.get(), c.get(), nullptr}),
              (std::vector<bool>{true, false, true, false}));
    disk_.arm({file_op::flush, 1, EIO});
    EXPECT_EQ(disk_.end_flush_together(disk_.start_flush_together({a.get(), b.get()})),
              (std::vector<bool>{false, true}));
}

// A refused lock tells what the host tells for that errno; no memory throws.
TEST_F(faults_test, a_refused_lock_and_no_memory_come_out_as_on_the_host) {
    const struct {
        int error;
        platform::lock_result result;
    } locks[] = {{ENOLCK, platform::lock_result::unsupported}, {EIO, platform::lock_result::failed}};
    for (const auto& l : locks) {
        disk_.arm({file_op::lock, 1, l.error});
        EXPECT_EQ(disk_.lock_directory("."), l.result) << l.error;
    }
    disk_.arm({file_op::create, 1, 0, failure::out_of_memory});
    EXPECT_THROW(disk_.open("X.BIN", open_mode::create), std::bad_alloc);
    EXPECT_TRUE(disk_.fired());
}

}  // namespace
}  // namespace kaldero::testing
