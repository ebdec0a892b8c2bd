#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/directory_names.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

using testing::scoped_cwd;
using testing::temp_tree;

// Makes the temporary tree the working directory, so tests can use bare relative names. tree_ must
// be declared before cwd_: it has to exist when cwd_ is built from its root, and it is destroyed
// after it.
class files_test : public ::testing::Test {
protected:
    files_test() : cwd_(tree_.root()) {}
    temp_tree tree_;
    scoped_cwd cwd_;
};

// Reads from the current position to the end. The loop stops on 0 at the end of the file and on -1
// for an error, so the check after it tells a complete read from a failed one.
std::string read_all(file& f) {
    std::string out;
    char buffer[7];  // small on purpose: several reads per file
    long n;
    while ((n = f.read(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    return out;
}

TEST_F(files_test, open_modes) {
    tree_.write("DATA.BIN", "0123456789");

    auto r = file::open("data.bin", open_mode::read);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length(), 10);
    ASSERT_TRUE(r->seek(4));
    EXPECT_EQ(read_all(*r), "456789");
    EXPECT_FALSE(r->write("x"));  // read-only
    EXPECT_TRUE(r->close());
    EXPECT_FALSE(r->is_open());

    auto rw = file::open("DATA.BIN", open_mode::read_write);
    ASSERT_TRUE(rw);
    ASSERT_TRUE(rw->seek(2));
    ASSERT_TRUE(rw->write("ab"));
    ASSERT_TRUE(rw->seek(12));  // writing past the end makes a hole of zeros
    ASSERT_TRUE(rw->write("Z"));
    EXPECT_EQ(rw->length(), 13);
    EXPECT_TRUE(rw->flush());
    EXPECT_TRUE(rw->close());
    EXPECT_EQ(tree_.read("DATA.BIN"), std::string("01ab456789\0\0Z", 13));

    auto app = file::open("DATA.BIN", open_mode::append);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->write("+"));
    EXPECT_TRUE(app->close());
    EXPECT_EQ(tree_.read("DATA.BIN").substr(13), "+");

    // A work file is made new: a file the run did not make stays under its name.
    errno = 0;
    EXPECT_FALSE(file::open("DATA.BIN", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tree_.read("DATA.BIN").size(), 14u);
    auto cr = file::open("FRESH.TMP", open_mode::create);
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->length(), 0);
    ASSERT_TRUE(cr->write("new"));
    EXPECT_TRUE(cr->close());
    EXPECT_EQ(tree_.read("FRESH.TMP"), "new");

    auto rwc = file::open("FRESH.DAT", open_mode::read_write_create);
    ASSERT_TRUE(rwc);
    ASSERT_TRUE(rwc->write("abc"));
    ASSERT_TRUE(rwc->seek(1));
    EXPECT_EQ(read_all(*rwc), "bc");
    rwc.reset();  // the destructor closes
    EXPECT_EQ(tree_.read("FRESH.DAT"), "abc");

    auto app_new = file::open("LOG.TXT", open_mode::append);
    ASSERT_TRUE(app_new);
    EXPECT_TRUE(app_new->close());
    EXPECT_TRUE(tree_.exists("LOG.TXT"));
}

TEST_F(files_test, opening_fails_for_missing_files_and_directories) {
    errno = 0;
    EXPECT_FALSE(file::open("MISSING.C", open_mode::read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file::open("MISSING.C", open_mode::read_write));
    EXPECT_FALSE(tree_.exists("MISSING.C"));

    std::filesystem::create_directory(tree_.path("sub"));
    for (open_mode mode : {open_mode::read, open_mode::read_write, open_mode::read_write_create,
                           open_mode::create, open_mode::append}) {
        errno = 0;
        EXPECT_FALSE(file::open("SUB", mode)) << static_cast<int>(mode);
        // A directory at the name of a new file is in its way.
        EXPECT_EQ(errno, mode == open_mode::create ? EEXIST : EISDIR) << static_cast<int>(mode);
    }
    EXPECT_TRUE(std::filesystem::is_directory(tree_.path("sub")));
    EXPECT_FALSE(file::open("NODIR\\X.C", open_mode::create));
}

// A name ending in blanks or dots is a name of its own, as a pick-list line may spell it: it
// neither opens the file without the ending nor leads to the directory before it.
TEST_F(files_test, names_ending_in_blanks_or_dots_name_no_other_file) {
    std::filesystem::create_directory(tree_.path("SRC"));
    tree_.write("SRC/NEWUSER.C", "x");
    for (const char* name : {"SRC\\NEWUSER.C  ", "SRC\\ ", "SRC\\.. ", "SRC \\NEWUSER.C",
                             "SRC.\\NEWUSER.C"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_FALSE(file::open(name, open_mode::read));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(file_exists(name));
        EXPECT_FALSE(exists_but_not_regular(name));
        EXPECT_FALSE(is_directory(name));
    }
    EXPECT_TRUE(file::open("SRC\\NEWUSER.C", open_mode::read));
    EXPECT_TRUE(is_directory("SRC"));
}

TEST_F(files_test, created_files_are_readable_and_writable_by_all_less_umask) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and umask";
#else
    mode_t old = umask(022);
    auto f = file::open("NEW.DAT", open_mode::create);
    umask(old);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->close());
    struct stat st {};
    ASSERT_EQ(stat(tree_.path("NEW.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST_F(files_test, existence_removal_and_rename) {
    tree_.write("a.c", "A");
    tree_.write("dir/b.c", "B");
    EXPECT_TRUE(file_exists("A.C"));
    EXPECT_FALSE(file_exists("DIR"));  // a directory is not a file
    EXPECT_TRUE(is_directory("DIR"));
    EXPECT_FALSE(is_directory("A.C"));
    EXPECT_FALSE(is_directory("NONE"));

    ASSERT_TRUE(rename_file("A.C", "DIR\\B.C"));  // replaces the target
    EXPECT_FALSE(file_exists("A.C"));
    EXPECT_EQ(tree_.read("dir/b.c"), "A");
    EXPECT_FALSE(rename_file("A.C", "C.C"));
    EXPECT_EQ(errno, ENOENT);

    // Only a work file the run made is removed.
    EXPECT_FALSE(remove_file("dir\\B.C"));
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(tree_.exists("dir/b.c"));
    ASSERT_TRUE(file::open("DIR\\W.TMP", open_mode::create));
    ASSERT_TRUE(remove_file("dir\\W.TMP"));
    EXPECT_FALSE(tree_.exists("dir/W.TMP"));
    EXPECT_FALSE(remove_file("DIR\\W.TMP"));
    EXPECT_TRUE(flush_directory_of("DIR\\B.C"));
    EXPECT_TRUE(flush_directory_of("TOP.C"));
}

// A killed run leaves its work file and the record of it; the next run takes that file for its
// own leftover, but never a file someone else put at a work name.
TEST_F(files_test, the_work_record_proves_a_killed_run_s_leftover_and_nothing_else) {
    forget_work_record();  // a run of its own, in this tree
    {
        auto killed = file::open("BBS.TMP", open_mode::create);
        ASSERT_TRUE(killed);
        ASSERT_TRUE(killed->write("half"));
    }
    forget_work_record();  // the process ends here without settling
    ASSERT_TRUE(tree_.exists(work_record_name));
    tree_.write("OTHER.TMP", "not the run's");

    auto again = file::open("BBS.TMP", open_mode::create);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->write("whole"));
    ASSERT_TRUE(again->close());
    EXPECT_EQ(tree_.read("BBS.TMP"), "whole");
    errno = 0;
    EXPECT_FALSE(file::open("OTHER.TMP", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tree_.read("OTHER.TMP"), "not the run's");
    // Done with the work file: nothing is in flight and the record goes.
    ASSERT_TRUE(remove_file("BBS.TMP"));
    settle_work_record();
    EXPECT_FALSE(tree_.exists(work_record_name));
    EXPECT_TRUE(tree_.exists("OTHER.TMP"));
}

// A make that fails on someone else's file at a work name tells the record so at once: were the
// run killed then, the next run must not take that file (empty, as a kill right after a make
// leaves one) for a leftover of the run's own.
TEST_F(files_test, a_work_name_held_by_another_s_empty_file_stays_after_a_killed_run) {
    forget_work_record();
    tree_.write("THEIRS.TMP", "");
    errno = 0;
    EXPECT_FALSE(file::open("THEIRS.TMP", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(tree_.exists(work_record_name));  // nothing in flight
    forget_work_record();  // killed here
    errno = 0;
    EXPECT_FALSE(file::open("THEIRS.TMP", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(tree_.exists("THEIRS.TMP"));
    settle_work_record();
}

TEST_F(files_test, link_or_copy_makes_a_second_name_replacing_the_target) {
    tree_.write("MODS.STR", "records");
    tree_.write("gfiles/mods.str", "old");
    ASSERT_TRUE(link_or_copy("MODS.STR", "GFILES\\MODS.STR"));
    EXPECT_EQ(tree_.read("gfiles/mods.str"), "records");
    EXPECT_EQ(std::filesystem::directory_iterator(tree_.path("gfiles"))->path().filename(), "mods.str");
    EXPECT_TRUE(std::filesystem::equivalent(tree_.path("MODS.STR"), tree_.path("gfiles/mods.str")));

    // Linking a file onto itself, or onto a name it already has, must not lose it.
    ASSERT_TRUE(link_or_copy("MODS.STR", "mods.str"));
    ASSERT_TRUE(link_or_copy("GFILES\\MODS.STR", "MODS.STR"));
    EXPECT_EQ(tree_.read("MODS.STR"), "records");

    ASSERT_TRUE(link_or_copy("MODS.STR", "BACKUP.STR"));  // no target yet
    EXPECT_EQ(tree_.read("BACKUP.STR"), "records");
    EXPECT_TRUE(std::filesystem::equivalent(tree_.path("MODS.STR"), tree_.path("BACKUP.STR")));
    // Only the names asked for: no name made on the way is left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.root()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"BACKUP.STR", "MODS.STR", "gfiles"}));
    EXPECT_FALSE(link_or_copy("NONE.STR", "OTHER.STR"));
}

TEST_F(files_test, link_or_copy_copies_across_file_systems) {
#ifdef _WIN32
    GTEST_SKIP() << "a second POSIX file system (/dev/shm)";
#else
    // /dev/shm is usually a different file system from the temporary directory.
    std::error_code ec;
    if (!std::filesystem::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
    struct stat here {}, there {};
    ASSERT_EQ(stat(tree_.root().c_str(), &here), 0);
    ASSERT_EQ(stat("/dev/shm", &there), 0);
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";

    char pattern[] = "/dev/shm/kaldero-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path other = pattern;
    tree_.write("MODS.STR", std::string("rec\0ords", 8));
    std::filesystem::permissions(tree_.path("MODS.STR"), std::filesystem::perms(0640));
    testing::write_file(other / "mods.str", "old");

    bool ok = link_or_copy("MODS.STR", other.string() + "/MODS.STR");
    std::string copied = testing::read_file(other / "mods.str");
    auto perms = std::filesystem::status(other / "mods.str").permissions();
    std::size_t entries = std::distance(std::filesystem::directory_iterator(other),
                                        std::filesystem::directory_iterator());
    std::filesystem::remove_all(other);

    EXPECT_TRUE(ok);
    EXPECT_EQ(copied, std::string("rec\0ords", 8));
    EXPECT_EQ(perms, std::filesystem::perms(0640));
    EXPECT_EQ(entries, 1u);  // no temporary left behind
#endif
}

TEST_F(files_test, copy_permissions_copies_the_mode_bits) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    tree_.write("FROM", "x");
    tree_.write("TO", "y");
    std::filesystem::permissions(tree_.path("FROM"), std::filesystem::perms(0640));
    std::filesystem::permissions(tree_.path("TO"), std::filesystem::perms(0666));
    ASSERT_TRUE(copy_permissions("from", "to"));
    EXPECT_EQ(std::filesystem::status(tree_.path("TO")).permissions(),
              std::filesystem::perms(0640));
    EXPECT_FALSE(copy_permissions("NONE", "TO"));
#endif
}

std::int64_t local_epoch(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
#ifdef _WIN32
    return _mktime64(&t);  // (the 32-bit runtime's mktime ends in 2038)
#else
    return static_cast<std::int64_t>(mktime(&t));
#endif
}

TEST(dos_time, splits_local_time_into_dos_fields) {
    struct case_ {
        int year, month, day, hour, minute, second;
        dos_file_time expected;
    };
    // The expected fields are month, day, years since 1980, hour, minute and seconds halved. So
    // 1994 gives 14 and 25 seconds give 12, the odd second being lost. The year is held to 0
    // through 127: 1975 becomes 0 and 2110 becomes 127, while the other fields stay as they are.
    const case_ cases[] = {
        {1994, 3, 5, 10, 20, 25, {3, 5, 14, 10, 20, 12}},
        {2000, 12, 31, 23, 59, 59, {12, 31, 20, 23, 59, 29}},
        {1980, 1, 1, 0, 0, 1, {1, 1, 0, 0, 0, 0}},
        {1975, 6, 15, 12, 0, 0, {6, 15, 0, 12, 0, 0}},       // before 1980: clamped
        {2110, 7, 4, 8, 30, 10, {7, 4, 127, 8, 30, 5}},      // beyond 2107: clamped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos_time_from_epoch(
                      local_epoch(c.year, c.month, c.day, c.hour, c.minute, c.second)),
                  c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST_F(files_test, file_dates_come_from_the_modification_time) {
    tree_.write("bbs.c", "x");
    const std::chrono::sys_seconds when{std::chrono::seconds(local_epoch(1994, 3, 5, 10, 20, 25))};
    std::filesystem::last_write_time(tree_.path("bbs.c"), std::chrono::file_clock::from_sys(when));

    const dos_file_time expected{3, 5, 14, 10, 20, 12};
    auto f = file::open("BBS.C", open_mode::read);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->last_write(), expected);
}

}  // namespace
}  // namespace kaldero::platform

namespace kaldero::platform {
namespace {

using testing::scoped_cwd;
using testing::temp_tree;

// Adds a second tree outside the working directory. Links planted in tree_ lead there, so a file
// written through a link would show up in elsewhere_.
class shared_files_test : public ::testing::Test {
protected:
    shared_files_test() : cwd_(tree_.root()) {}
    temp_tree tree_;
    temp_tree elsewhere_;
    scoped_cwd cwd_;
};

TEST_F(shared_files_test, created_files_never_go_through_a_link_left_at_their_name) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links (windows_files_test covers reparse points)";
#else
    elsewhere_.write("TARGET", "not yours");
    for (open_mode mode : {open_mode::create, open_mode::read_write_create, open_mode::append}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A dangling link: nothing is made where it leads, whatever the mode.
        std::filesystem::remove(tree_.path("NEW.TMP"));
        std::filesystem::create_symlink(elsewhere_.path("NOT-THERE"), tree_.path("NEW.TMP"));
        auto f = file::open("NEW.TMP", mode);
        EXPECT_FALSE(std::filesystem::exists(elsewhere_.path("NOT-THERE")));
        // Only a new file replaces the entry; the others refuse the link.
        EXPECT_EQ(static_cast<bool>(f), mode == open_mode::create);
        if (f) {
            EXPECT_FALSE(std::filesystem::is_symlink(tree_.path("NEW.TMP")));
        }
    }
    // A link to an existing file: a new file takes the link's place, the file stays as it was.
    std::filesystem::remove(tree_.path("NEW.TMP"));
    std::filesystem::create_symlink(elsewhere_.path("TARGET"), tree_.path("new.tmp"));
    auto f = file::open("NEW.TMP", open_mode::create);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("mine"));
    ASSERT_TRUE(f->close());
    EXPECT_EQ(elsewhere_.read("TARGET"), "not yours");
    EXPECT_FALSE(std::filesystem::is_symlink(tree_.path("new.tmp")));
    EXPECT_EQ(tree_.read("new.tmp"), "mine");
#endif
}

TEST_F(shared_files_test, only_regular_files_open_and_a_fifo_never_blocks) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /dev/zero";
#else
    ASSERT_EQ(mkfifo(tree_.path("PIPE").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", tree_.path("DEVICE"));
    std::filesystem::create_directory(tree_.path("DIR"));
    for (const char* name : {"PIPE", "DEVICE", "DIR"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(exists_but_not_regular(name));
        for (open_mode mode : {open_mode::read, open_mode::read_write, open_mode::read_write_create,
                               open_mode::append})
            EXPECT_FALSE(file::open(name, mode)) << static_cast<int>(mode);
    }
    tree_.write("PLAIN", "x");
    EXPECT_FALSE(exists_but_not_regular("PLAIN"));
    EXPECT_FALSE(exists_but_not_regular("MISSING"));
    // One look tells what the three separate ones tell, links followed and names in any case.
    std::filesystem::create_symlink(tree_.path("PLAIN"), tree_.path("TOPLAIN"));
    std::filesystem::create_symlink(tree_.path("GONE"), tree_.path("DANGLING"));
    tree_.write("lower.c", "x");
    for (const char* name : {"PIPE", "DEVICE", "DIR", "PLAIN", "MISSING", "TOPLAIN", "DANGLING", "LOWER.C"}) {
        SCOPED_TRACE(name);
        const std::optional<bool> regular = is_regular_file(name);
        EXPECT_EQ(regular.has_value(), file_exists(name) || is_directory(name));
        EXPECT_EQ(regular == false, exists_but_not_regular(name));
        EXPECT_EQ(regular == true, file_exists(name) && !is_directory(name) && !exists_but_not_regular(name));
    }
    EXPECT_EQ(is_regular_file("TOPLAIN"), true);
    EXPECT_EQ(is_regular_file("LOWER.C"), true);
    EXPECT_EQ(is_regular_file("DANGLING"), std::nullopt);
    EXPECT_EQ(is_regular_file("DIR"), false);
    // A directory's regular files: links to one included, told by their entries or looked at.
    EXPECT_EQ(regular_file_names("").value(), (std::vector<std::string>{"PLAIN", "TOPLAIN", "lower.c"}));
    // An open tells whether its name was a link, and keeps the version it saw of the file.
    for (const auto& [name, link] : {std::pair{"PLAIN", false}, std::pair{"TOPLAIN", true}}) {
        SCOPED_TRACE(name);
        auto f = file::open(name, open_mode::read);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->named_by_link(), link);
        EXPECT_EQ(f->opened_version(), *f->version());
        EXPECT_EQ(f->facts()->kind, entry_kind::regular);
    }
    // A FIFO at the name of a new file is not the run's own: it stays.
    errno = 0;
    EXPECT_FALSE(file::open("PIPE", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(std::filesystem::is_fifo(tree_.path("PIPE")));
#endif
}

// The write-back hints are given by a helper thread: files hinted and then closed at once,
// or flushed together, or dropped, each keep their bytes, and a descriptor number freed by a
// close and taken by the next file is never mixed up with the one before.
TEST_F(shared_files_test, files_hinted_for_write_back_close_and_flush_whole) {
    // Repeated rounds give the helper thread many chances to meet a descriptor number that was
    // closed and used again. In each round, files 0 and 3 are closed at once, 1 and 4 are kept for
    // the group flush, and 2 and 5 are dropped at the end of the loop body.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<file>> open_files;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "H" + std::to_string(round) + "_" + std::to_string(i);
            auto f = file::open(name, open_mode::create);
            ASSERT_TRUE(f);
            ASSERT_TRUE(f->write(name + std::string(4096, 'x')));
            f->start_write_back();
            f->start_write_back();  // asked twice: given once, waited for once
            if (i % 3 == 0) {
                EXPECT_TRUE(f->close());
            } else if (i % 3 == 1) {
                open_files.push_back(std::move(f));
            }  // else dropped here: its destructor closes it
        }
        // The group holds plain pointers; open_files still owns the files and must outlive the
        // flush. The result has one entry per file, here two.
        std::vector<file*> group;
        for (auto& f : open_files) group.push_back(f.get());
        EXPECT_EQ(flush_together(group), std::vector<bool>(group.size(), true));
        for (auto& f : open_files) EXPECT_TRUE(f->close());
        for (int i = 0; i < 6; ++i) {
            const std::string name = "H" + std::to_string(round) + "_" + std::to_string(i);
            // Each file begins with its own name, so bytes that went to the wrong descriptor would
            // show.
            EXPECT_EQ(tree_.read(name), name + std::string(4096, 'x'));
        }
    }
}

TEST_F(shared_files_test, identities_tell_files_apart_and_see_changes) {
    tree_.write("A.C", "one");
    const auto a = identity_of("A.C");
    ASSERT_TRUE(a);
#ifndef _WIN32  // symbolic links
    std::filesystem::create_symlink("A.C", tree_.path("LINK.C"));
    EXPECT_TRUE(identity_of("LINK.C")->same_file(*a));
    EXPECT_FALSE(entry_identity_of("LINK.C")->same_file(*a));
    EXPECT_EQ(through_links("LINK.C"), std::filesystem::canonical(tree_.path("A.C")).string());
#endif
    EXPECT_EQ(through_links("A.C"), "A.C");
    auto f = file::open("A.C", open_mode::read);
    EXPECT_EQ(*f->identity(), *a);
    f.reset();  // on Windows an open file of ours lets nobody else write it
    tree_.write("A.C", "two!");
    EXPECT_NE(*identity_of("A.C"), *a);
    EXPECT_TRUE(identity_of("A.C")->same_file(*a));
    // In a held directory: a name spelled as on disk, one spelled otherwise, one not there.
    tree_.write("SRC/lower.c", "x");
    tree_.write("SRC/UPPER.C", "y");
    const auto hold = hold_directory_of("SRC\\UPPER.C");
    ASSERT_TRUE(hold);
    EXPECT_EQ(*entry_identity_of("SRC\\UPPER.C"), *identity_of("SRC\\UPPER.C"));
    EXPECT_EQ(*entry_identity_of("SRC\\LOWER.C"), *identity_of("SRC\\lower.c"));
    EXPECT_FALSE(entry_identity_of("SRC\\NONE.C"));
}

TEST_F(shared_files_test, a_directory_is_locked_once_per_process_and_refused_to_others) {
#ifdef _WIN32
    GTEST_SKIP() << "flock (windows_files_test covers LockFileEx)";
#else
    std::filesystem::create_directory(tree_.path("SRC"));
    EXPECT_EQ(lock_directory("SRC"), lock_result::locked);
    // Another name of the same directory is the lock already held.
    EXPECT_EQ(lock_directory("src/"), lock_result::locked);
    EXPECT_EQ(lock_directory("NOWHERE"), lock_result::absent);
    const int other = open(tree_.path("SRC").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    release_directory_locks();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(lock_directory("SRC"), lock_result::busy);
    close(other);
    EXPECT_EQ(lock_directory("SRC"), lock_result::locked);
    release_directory_locks();
#endif
}

TEST_F(shared_files_test, leftover_temporary_names_of_backups_are_removed) {
    // A killed run leaves them as second names of its sources; a file of such a name that has
    // no other name is not one the run left.
    tree_.write("A.C", "x");
    for (const char* name : {"A.ORG.lnk123", "b.org.lnk9", "A.ORG.lnk", "A.C.lnk12", "KEEP.ORG", "A.ORG.lnk1x"})
        std::filesystem::create_hard_link(tree_.path("A.C"), tree_.path(name));
    tree_.write("C.ORG.lnk77", "only name");
    remove_leftover_link_names(".");
    for (const char* gone : {"A.ORG.lnk123", "b.org.lnk9"}) EXPECT_FALSE(tree_.exists(gone)) << gone;
    for (const char* kept : {"A.ORG.lnk", "A.C.lnk12", "KEEP.ORG", "A.ORG.lnk1x", "C.ORG.lnk77"})
        EXPECT_TRUE(tree_.exists(kept)) << kept;
}

TEST_F(shared_files_test, owner_and_group_are_kept_where_they_may_be_set) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners";
#else
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    tree_.write("FROM", "a");
    tree_.write("TO", "b");
    ASSERT_EQ(chown(tree_.path("FROM").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(tree_.path("FROM").c_str(), 0640), 0);
    ASSERT_EQ(chmod(tree_.path("TO").c_str(), 0640), 0);  // the same mode: only the owners differ
    EXPECT_TRUE(copy_permissions("FROM", "TO"));
    struct stat st {};
    ASSERT_EQ(stat(tree_.path("TO").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

}  // namespace
}  // namespace kaldero::platform
