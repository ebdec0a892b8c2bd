// CFILES.DAT: writing it from the pick list, reading it back, and comparing dates on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "driver/run_end.h"
#include "tests/tracking/run_fixture.h"
#include "tracking/date_database.h"

namespace kaldero::testing {
namespace {

// Checks how the CFILES.DAT date database is written, read back, compared with the files on disk
// and searched by name. A test puts source files with chosen times and a pick list into a fresh
// directory, calls the function under test with the state in this_run, then looks at the file, the
// log or the table. Where dates are compared, the table must first be filled from CFILES.DAT by
// read_back, because write_database leaves its result on disk. Later suites block or fail single
// file operations to show that an old database survives a failed replacement.
const char* const terminator = "0/0/0 0:0:0 ?END?";

// Adds reading back to run_fixture and serves as the base of the parameterised suites below, so
// they share one way of loading the table.
class DateDatabase : public run_fixture {
protected:
    // Reads CFILES.DAT as a new run does.
    void read_back() {
        // Replaces the whole table, so no entry of an earlier read can pass for one of this read.
        // The truncation test depends on it, as it reads many times within one test.
        this_run.dates = date_database{};
        this_run.dates.date_count = 0;
        // An ASSERT_ macro returns from the function it stands in, so this helper has to return
        // void, and a failure here ends the helper but not the test that called it.
        ASSERT_TRUE(read_database(this_run.dates, this_run.log, this_run.settings).went_through());
    }

    // Entries stand at 1 to date_count; slot 0 holds none, hence the loop from 1 and the inclusive
    // end.
    std::vector<std::string> table_names() {
        std::vector<std::string> names;
        for (int i = 1; i <= this_run.dates.date_count; ++i) names.push_back(this_run.dates.date_table[i].name);
        return names;
    }
};

// GONE.C is on the pick list but never created, so it must get no line. The other names keep the
// order and the spelling of the list.
TEST_F(DateDatabase, WritesDosFieldsOfEveryExistingFileInListOrder) {
    source("BBS.C", {1994, 3, 7, 9, 5, 25});
    source("com.c", {2000, 1, 1, 0, 0, 0});
    source("X.C", {2023, 12, 31, 23, 59, 59});
    pick_list({"BBS.C", "com.c", "GONE.C", "X.C"});

    ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());

    // A line is month/day/years since 1980, then hour:minute:seconds halved. So 1994 becomes 14
    // and 25 seconds become 12; 2023 becomes 43 and 59 seconds become 29. Numbers are not padded,
    // and the terminator has no line end behind it.
    EXPECT_EQ(tree.read("CFILES.DAT"), std::string("3/7/14 9:5:12 BBS.C\r\n"
                                                   "1/1/20 0:0:0 com.c\r\n"
                                                   "12/31/43 23:59:29 X.C\r\n") +
                                           terminator);
    // The work file must have become CFILES.DAT by now, so its name is free again.
    EXPECT_FALSE(tree.exists("CFILES.TMP"));
    EXPECT_TRUE(logged("Writing Database..."));
}

// With no STR_FILE.LST at all the writing still succeeds. The check then has no entry to visit,
// but it still announces itself and goes through.
TEST_F(DateDatabase, WithoutPickListHoldsOnlyTheTerminatorAndReadsBackEmpty) {
    ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());
    EXPECT_EQ(tree.read("CFILES.DAT"), terminator);

    read_back();
    EXPECT_EQ(this_run.dates.date_count, 0);
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());
    EXPECT_TRUE(logged("Checking file dates...."));
}

// One new time for a file whose recorded time is 1994-3-7 9:05:24, and the changed mark, 0 or 1,
// that the check must give it.
struct rewrite_case {
    const char* label;
    local_time rewritten;
    int changed;
};

class DateComparison : public DateDatabase, public ::testing::WithParamInterface<rewrite_case> {};

// Records the file, gives it another time on disk, reads the record back and compares. The order
// matters: set_time has to come after the writing, or the new time would be the recorded one.
TEST_P(DateComparison, MarksOnlyAFileWhoseDosFieldsDiffer) {
    source("bbs.c", {1994, 3, 7, 9, 5, 24});
    pick_list({"bbs.c"});
    ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());
    set_time("SRC/bbs.c", GetParam().rewritten);

    read_back();
    ASSERT_EQ(this_run.dates.date_count, 1);
    EXPECT_EQ(this_run.dates.date_table[1].name, "bbs.c");
    // Seeds the mark with the opposite of the expected value, so the check has to store both 0 and
    // 1 itself. If 0 is expected the entry starts at 1, and a check that stored nothing would
    // fail.
    this_run.dates.date_table[1].changed = 1 - GetParam().changed;
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());

    EXPECT_EQ(this_run.dates.date_table[1].changed, GetParam().changed);
    // Shown in upper case; the entry keeps the spelling that tells it from a twin's.
    EXPECT_EQ(this_run.dates.date_table[1].name, "bbs.c");
    // The 27 columns are 21 for the label with its blank, 5 for BBS.C and 1 behind it, which must
    // be blank.
    EXPECT_EQ(screen_text(6, 10, 27), "Checking Dates for : BBS.C ");
}

// The recorded 24 seconds are stored as 12. Second 25 also halves to 12 and counts as unchanged,
// while 26 gives 13 and 23 gives 11. The older time is marked too, so the comparison is for
// difference and not for a newer file. The remaining cases alter one field each, so a field left
// out of the comparison shows up by its label.
INSTANTIATE_TEST_SUITE_P(
    Rewrites, DateComparison,
    ::testing::Values(rewrite_case{"SameTwoSecondStep", {1994, 3, 7, 9, 5, 25}, 0},
                      rewrite_case{"NextStep", {1994, 3, 7, 9, 5, 26}, 1},
                      rewrite_case{"OlderStep", {1994, 3, 7, 9, 5, 23}, 1},
                      rewrite_case{"Minute", {1994, 3, 7, 9, 6, 24}, 1},
                      rewrite_case{"Hour", {1994, 3, 7, 10, 5, 24}, 1},
                      rewrite_case{"Day", {1994, 3, 8, 9, 5, 24}, 1},
                      rewrite_case{"Month", {1994, 4, 7, 9, 5, 24}, 1},
                      rewrite_case{"Year", {1995, 3, 7, 9, 5, 24}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// gone.c has an entry but no file. The mark is set to 1 beforehand, so the 0 at the end must come
// from the check.
TEST_F(DateDatabase, MissingFileCountsAsUnchanged) {
    tree.write("CFILES.DAT", std::string("1/2/10 3:4:5 gone.c\r\n") + terminator);
    read_back();
    this_run.dates.date_table[1].changed = 1;
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());
    EXPECT_EQ(this_run.dates.date_table[1].changed, 0);
}

// A file that is there but refuses to open may have been edited: the run stops before it could
// record a new date for it unconverted.
TEST_F(DateDatabase, FileThatCannotBeOpenedEndsTheRun) {
    tree.write("SRC/LOCKED.C", "f() {}\r\n");
    tree.write("CFILES.DAT", std::string("1/2/10 3:4:5 LOCKED.C\r\n") + terminator);
    read_back();
    // Armed after read_back, so the failing first open is one made by the check and not the
    // opening of CFILES.DAT.
    faults.arm({file_op::open, 1, EACCES});
    EXPECT_EQ(finish_run(this_run, check_file_dates(this_run.dates, this_run.log, this_run.settings)), 2);
    // Disarmed before the log is closed and read, so the fault cannot touch the reading of the
    // result.
    faults.disarm();
    EXPECT_TRUE(logged("ERROR! Could not open SRC\\LOCKED.C file: Permission denied."));
}

// The file a single-file run converts, and the lines CFILES.DAT must then hold, without the
// terminator, which the test appends.
struct single_file_case {
    const char* single_file_name;
    std::string expected;
};

class SingleFileWrite : public DateDatabase,
                        public ::testing::WithParamInterface<single_file_case> {};

// Every other line keeps the entry of its name, wherever that stood; a line without an entry
// (NEW.C, added to the list since) gets none, so the next edited-files run converts its file.
TEST_P(SingleFileWrite, RewritesOnlyTheLineOfTheConvertedFile) {
    tree.write("CFILES.DAT", std::string("1/2/10 3:4:5 A.C\r\n"
                                         "2/3/11 4:5:6 bbs.c\r\n"
                                         "3/4/12 5:6:7 C.C\r\n") +
                                 terminator);
    // All files on disk get the same time, which is written as 6/15/40 12:0:0. A line with another
    // date can therefore only come from the old entries.
    for (const char* name : {"A.C", "bbs.c", "C.C", "NEW.C"}) source(name, {2020, 6, 15, 12, 0, 0});
    // The list has another order than the database and spells A.C as a.c. The output follows the
    // list in both, while the date of a.c still comes from the entry A.C.
    pick_list({"C.C", "NEW.C", "a.c", "bbs.c"});
    read_back();
    run_settings.single_file_name = GetParam().single_file_name;

    ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());

    EXPECT_EQ(tree.read("CFILES.DAT"), GetParam().expected + terminator);
}

// In the first two cases one line has the date from disk, the other lines keep their old dates,
// and NEW.C is absent. In the third case all four lines have the date from disk, NEW.C included.
INSTANTIATE_TEST_SUITE_P(
    Runs, SingleFileWrite,
    ::testing::Values(single_file_case{"C.C",
                                       "6/15/40 12:0:0 C.C\r\n"
                                       "1/2/10 3:4:5 a.c\r\n"
                                       "2/3/11 4:5:6 bbs.c\r\n"},
                      // The converted file is found ignoring case, as the run found it.
                      single_file_case{"BBS.C",
                                       "3/4/12 5:6:7 C.C\r\n"
                                       "1/2/10 3:4:5 a.c\r\n"
                                       "6/15/40 12:0:0 bbs.c\r\n"},
                      single_file_case{"",
                                       "6/15/40 12:0:0 C.C\r\n"
                                       "6/15/40 12:0:0 NEW.C\r\n"
                                       "6/15/40 12:0:0 a.c\r\n"
                                       "6/15/40 12:0:0 bbs.c\r\n"}));

// A single-file run in a directory without CFILES.DAT makes a whole database, as /I does.
TEST_F(DateDatabase, SingleFileRunWithoutDatabaseRecordsEveryFile) {
    for (const char* name : {"A.C", "B.C"}) source(name, {2020, 6, 15, 12, 0, 0});
    pick_list({"A.C", "B.C"});
    run_settings.single_file_name = "B.C";
    // The result is kept because finish_run needs it below: the missing database is reported as an
    // ended run, with the new database already part of that ending.
    const step_result read = read_database(this_run.dates, this_run.log, this_run.settings);
    EXPECT_FALSE(read.went_through()) << "a missing database ends the run";
    EXPECT_EQ(finish_run(this_run, read), 1);
    // A.C is recorded as well, although B.C is the single file: there was no old entry whose date
    // could have been kept for it.
    EXPECT_EQ(tree.read("CFILES.DAT"),
              std::string("6/15/40 12:0:0 A.C\r\n6/15/40 12:0:0 B.C\r\n") + terminator);
}

// The raw bytes of a database and the names that must be in the table after reading, in file
// order.
struct read_case {
    const char* label;
    std::string content;
    std::vector<std::string> names;
};

class DatabaseReading : public DateDatabase, public ::testing::WithParamInterface<read_case> {};

// Reading succeeds for all these contents, damaged ones included; read_back asserts that. The
// damage shows only in how many entries are kept.
TEST_P(DatabaseReading, KeepsTheEntriesInFrontOfTheFirstLineOfAnotherForm) {
    tree.write("CFILES.DAT", GetParam().content);
    read_back();
    EXPECT_EQ(table_names(), GetParam().names);
    EXPECT_TRUE(in_window("Reading in Database....."));
    // The message is shown in the window but must stay out of KALDERO.LOG.
    EXPECT_FALSE(logged("Reading in Database....."));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DatabaseReading,
    ::testing::Values(
        read_case{"Whole", "3/7/14 9:5:12 A.C\r\n3/7/14 9:5:12 b.c\r\n0/0/0 0:0:0 ?END?",
                  {"A.C", "b.c"}},
        read_case{"Empty", "", {}},
        read_case{"NoTerminator", "3/7/14 9:5:12 A.C\r\n3/7/14 9:5:12 B.C\r\n", {"A.C", "B.C"}},
        read_case{"CutInsideNumbers", "3/7/14 9:5:12 A.C\r\n3/7/14 9:5", {"A.C"}},
        read_case{"GarbageLine", "3/7/14 9:5:12 A.C\r\nhello\r\n3/7/14 9:5:12 B.C\r\n", {"A.C"}},
        read_case{"NoName", "3/7/14 9:5:12\r\n3/7/14 9:5:12 B.C\r\n", {}},
        read_case{"LowerCaseTerminatorIsAName", "0/0/0 0:0:0 ?end?\r\n0/0/0 0:0:0 ?END?",
                  {"?end?"}},
        read_case{"ScanfBlanks", " 3/ 7/ 14   9: 5: 12   LONG_NAME_OF_A_FILE.C trailing\n"
                                 "0/0/0 0:0:0 ?END?\r\n3/7/14 9:5:12 AFTER.C\r\n",
                  {"LONG_NAME_OF_A_FILE.C"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Cuts the database after each possible byte count, from none to all 78, and compares what is read
// with the full entries. After 15 bytes, for example, the text ends in "A", which gives one entry
// named A, a prefix of A.C.
TEST_F(DateDatabase, ReadsEveryTruncationOfADatabaseAsAPrefixOfIt) {
    const std::string whole = std::string("3/7/14 9:5:12 A.C\r\n"
                                          "12/31/43 23:59:29 BB.C\r\n"
                                          "1/1/20 0:0:0 C.C\r\n") +
                              terminator;
    // A terminator cut inside its name reads as one more entry, as it follows the line format.
    const std::vector<date_entry> expected = {
        {3, 7, 14, 9, 5, 12, 0, "A.C"}, {12, 31, 43, 23, 59, 29, 0, "BB.C"},
        {1, 1, 20, 0, 0, 0, 0, "C.C"}, {0, 0, 0, 0, 0, 0, 0, "?END?"}};
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        tree.write("CFILES.DAT", whole.substr(0, length));
        read_back();
        // Fatal on purpose: a fifth entry would make expected[i - 1] below read past the end of
        // the vector.
        ASSERT_LE(this_run.dates.date_count, 4);
        for (int i = 1; i <= this_run.dates.date_count; ++i) {
            const date_entry& got = this_run.dates.date_table[i];
            const date_entry& want = expected[i - 1];
            // Only the last entry read can have lost the end of its name.
            bool last = i == this_run.dates.date_count;
            // rfind with start position 0 matches at the front only, so it tests whether the name
            // read is a prefix of the full name. Entries before the last must match exactly.
            EXPECT_TRUE(last ? want.name.rfind(got.name, 0) == 0 : got.name == want.name);
            // The numbers are compared in full even for the last entry, because a line cut inside
            // its numbers has no name and gives no entry.
            EXPECT_EQ(got.month, want.month);
            EXPECT_EQ(got.year, want.year);
            EXPECT_EQ(got.two_seconds, want.two_seconds);
        }
        // Only with the whole text is the terminator certain to be complete, and then it must not
        // be counted as a fourth entry.
        if (length == whole.size()) {
            EXPECT_EQ(this_run.dates.date_count, 3);
        }
    }
}

class MissingDatabase : public DateDatabase, public ::testing::WithParamInterface<int> {};

// Both modes end the run with code 1. They differ in the first message and in whether a database
// with the date of A.C is written before the run ends.
TEST_P(MissingDatabase, EndsTheRunWithKindOneAndCreatesItOutsideReportMode) {
    run_settings.report_mode = GetParam();
    source("A.C", {1994, 3, 7, 9, 5, 25});
    pick_list({"A.C"});
    const step_result read = read_database(this_run.dates, this_run.log, this_run.settings);
    ASSERT_FALSE(read.went_through()) << "the run went on";
    EXPECT_EQ(finish_run(this_run, read), 1);
    auto lines = log_lines();
    // A report run creates nothing and says so.
    auto first = std::find(lines.begin(), lines.end(),
                           GetParam() == 0 ? "No CFILES.DAT file found, Creating...."
                                           : "No CFILES.DAT file found.");
    ASSERT_NE(first, lines.end());
    // The next line is dereferenced below, so it has to exist; the advice must follow the message
    // directly.
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ(*(first + 1), "Please run KALDERO /A.");
    if (GetParam() == 0) {
        EXPECT_EQ(tree.read("CFILES.DAT"), std::string("3/7/14 9:5:12 A.C\r\n") + terminator);
    } else {
        EXPECT_FALSE(tree.exists("CFILES.DAT"));
    }
}

// 0 is a normal run and 1 a report run, which must not write the database.
INSTANTIATE_TEST_SUITE_P(ReportMode, MissingDatabase, ::testing::Values(0, 1));

class Recreate : public DateDatabase, public ::testing::WithParamInterface<int> {};

// A successful recreation also ends the run, but with code 0. The old database is there
// beforehand, so a report run can be seen to leave it as it was.
TEST_P(Recreate, AnnouncesAndWritesTheNewDatabaseOnlyOutsideReportMode) {
    run_settings.report_mode = GetParam();
    tree.write("CFILES.DAT", std::string("1/2/10 3:4:5 OLD.C\r\n") + terminator);
    source("A.C", {2000, 1, 1, 0, 0, 0});
    pick_list({"A.C"});
    const step_result recreated = recreate_database(this_run.log, this_run.settings);
    ASSERT_FALSE(recreated.went_through()) << "the run went on";
    EXPECT_EQ(finish_run(this_run, recreated), 0);
    auto lines = log_lines();
    auto first = std::find(lines.begin(), lines.end(), "Re-Creating Database File.....");
    if (GetParam() == 0) {
        // Protects the three lines read behind first. If the heading was not logged, first equals
        // the end, the distance is 0 and the test stops here.
        ASSERT_GE(lines.end() - first, 4);
        EXPECT_EQ(*(first + 1), "**************************************");
        EXPECT_EQ(*(first + 2), "*    NEW CFILES.DAT FILE CREATED     *");
        EXPECT_EQ(*(first + 3), "**************************************");
    } else {
        EXPECT_EQ(first, lines.end());
        // Searches for the banner separately, as it could have been logged without the heading.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "*    NEW CFILES.DAT FILE CREATED     *"), 0);
    }
    EXPECT_EQ(tree.read("CFILES.DAT"), GetParam() == 0
                                           ? std::string("1/1/20 0:0:0 A.C\r\n") + terminator
                                           : std::string("1/2/10 3:4:5 OLD.C\r\n") + terminator);
}

INSTANTIATE_TEST_SUITE_P(ReportMode, Recreate, ::testing::Values(0, 1));

// The writing as the end of a run calls it: the exit code a failed writing ends the run with,
// or -1 when the database was written.
int write_database_for_end(const date_database& dates, message_log& messages,
                           const RunSettings& run_settings) {
    // -1 cannot be mistaken for one of the exit codes the tests expect, such as 2.
    const step_result written = write_database(dates, messages, run_settings);
    return written.went_through() ? -1 : written.kind();
}

// A work file that cannot be made, and a database that cannot be replaced.
class BlockedWrite : public DateDatabase, public ::testing::WithParamInterface<const char*> {};

TEST_P(BlockedWrite, LogsTheErrorAndLeavesTheOldDatabase) {
    const std::string old_database = std::string("1/2/10 3:4:5 OLD.C\r\n") + terminator;
    source("A.C", {2000, 1, 1, 0, 0, 0});
    pick_list({"A.C"});
    std::string blocker = GetParam();
    // The obstacle is a directory with another directory inside, so it can neither be opened as a
    // file nor cleared away by a plain remove.
    std::filesystem::create_directories(tree.path(blocker + "/inside"));
    // If the obstacle stands at CFILES.DAT itself, the name is taken and there can be no old
    // database to compare with.
    if (blocker != "CFILES.DAT") tree.write("CFILES.DAT", old_database);

    EXPECT_EQ(write_database_for_end(this_run.dates, this_run.log, this_run.settings), 2);

    // A directory at the work name is not the run's own: it stays, and is named.
    EXPECT_TRUE(logged(blocker == "CFILES.TMP" ? "ERROR! CFILES.TMP is in the way; move it and run again."
                                               : "ERROR! Could not create CFILES.DAT file: Is a directory."));
    if (blocker != "CFILES.DAT") {
        EXPECT_EQ(tree.read("CFILES.DAT"), old_database);
    } else {
        // Here the work file could be made and only the replacing failed, so the work file has to
        // be cleaned up.
        EXPECT_FALSE(tree.exists("CFILES.TMP"));
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, BlockedWrite, ::testing::Values("CFILES.TMP", "CFILES.DAT"));

// Whichever file operation of the writing fails, CFILES.DAT is the old database or the new
// one, never a mixture, and no work file is left behind.
TEST_F(DateDatabase, FailedOperationLeavesOldOrNewDatabaseWhole) {
    const std::string old_database = std::string("1/2/10 3:4:5 OLD.C\r\n") + terminator;
    const std::string new_database =
        std::string("1/1/20 0:0:0 A.C\r\n3/7/14 9:5:12 B.C\r\n") + terminator;
    source("A.C", {2000, 1, 1, 0, 0, 0});
    source("B.C", {1994, 3, 7, 9, 5, 25});
    pick_list({"A.C", "B.C"});

    struct variant {
        failure how;
        bool every_later;
    };
    // For each kind of operation, one undisturbed writing counts the calls, then the writing is
    // repeated with call 1, call 2 and so on failing. With three calls and two variants that makes
    // six failed writings.
    for (file_op op : {file_op::create, file_op::write, file_op::flush, file_op::rename,
                       file_op::close}) {
        tree.write("CFILES.DAT", old_database);
        new_log();
        // Call number 0 matches no call, so this arming counts without failing anything.
        faults.arm({op, 0});
        ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());
        long calls = faults.calls(op);
        ASSERT_EQ(tree.read("CFILES.DAT"), new_database);
        // A database cannot be written without these two. For the other operations a count of 0 is
        // accepted, and the loop below then has nothing to do.
        if (op == file_op::write || op == file_op::rename) {
            ASSERT_GT(calls, 0);
        }

        // Either one call fails, or that call and all later ones, as on a disk that stays full. A
        // short write makes sense for writing alone.
        std::vector<variant> variants = {{failure::error, false}, {failure::error, true}};
        if (op == file_op::write) variants.push_back({failure::short_write, false});
        for (variant v : variants) {
            for (long n = 1; n <= calls; ++n) {
                SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " +
                             std::to_string(n) + (v.every_later ? " and later" : "") +
                             (v.how == failure::short_write ? " short" : ""));
                tree.write("CFILES.DAT", old_database);
                new_log();
                faults.arm({op, n, ENOSPC, v.how, v.every_later});
                const int kind = write_database_for_end(this_run.dates, this_run.log, this_run.settings);
                // Read before disarming, and checked below, so that a passing case is known to
                // have met its fault.
                bool fired = faults.fired();
                faults.disarm();
                std::string now = tree.read("CFILES.DAT");
                EXPECT_TRUE(fired);
                EXPECT_TRUE(now == old_database || now == new_database) << now;
                EXPECT_FALSE(tree.exists("CFILES.TMP"));
                // A database not replaced is a failed run, whether or not the log could say so.
                if (now == old_database) {
                    EXPECT_EQ(kind, 2);
                }
                // If all later calls fail as well, writing the message may fail too, so the text
                // is demanded only after a single failure.
                if (now == old_database && !v.every_later) {
                    EXPECT_TRUE(logged("ERROR! Could not create CFILES.DAT file: No space left on device."));
                }
            }
        }
    }
}

// A pick-list line finds the entry spelled exactly as it is, else the first entry of its name
// with ASCII letters compared without regard to case and every other byte as it is, among the
// entries counted.
TEST(DateEntryLookup, FindsTheFirstEntryOfTheNameIgnoringOnlyAsciiCase) {
    // Five entries are appended and the first lands at index 1, as a new table already holds slot
    // 0.
    date_database dates;
    for (const char* name : {"BBS.C", "bbs.c", "\x82t.C", "COM.C", "LAST.C"}) {
        date_entry entry;
        entry.name = name;
        dates.date_table.push_back(entry);
    }
    dates.date_count = 4;  // LAST.C is in the table but not counted
    const struct {
        const char* name;
        // bbs.c finds entry 2, its exact spelling, though entry 1 also matches without case; bBs.C
        // has no exact match and gets entry 1. Bytes 0x82 and 0x90 are the small and the capital e
        // acute in code page 437 and must not match each other. COM and COM.CC show that the whole
        // name counts.
        int entry;  // 0: none
    } cases[] = {{"BBS.C", 1}, {"bbs.c", 2}, {"bBs.C", 1}, {"\x82T.c", 3}, {"\x90T.C", 0},
                 {"com.c", 4},  {"COM", 0},  {"COM.CC", 0}, {"", 0},         {"LAST.C", 0}};
    for (const auto& c : cases) {
        const date_entry* found = find_date_entry(dates, c.name);
        if (c.entry == 0) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            // Compares addresses, so the result must point into the table itself and not to a
            // copy.
            EXPECT_EQ(found, &dates.date_table[c.entry]) << c.name;
        }
    }
}

}  // namespace
}  // namespace kaldero::testing
