// The pass over the pick list. Runs in report mode show each file handed to the conversion as
// its "No items found in NAME." line; the database itself is then never written. No run ever
// says "Database Corrupt": lines and entries are matched by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/run_end.h"
#include "tests/tracking/run_fixture.h"
#include "strfile/strfile.h"
#include "tracking/batch.h"
#include "tracking/date_database.h"

namespace kaldero::testing {
namespace {

const char* const corrupt = "Database Corrupt, run KALDERO /I.";

struct table_entry {
    const char* name;
    int changed;
};

class Batch : public run_fixture {
protected:
    void database(const std::vector<table_entry>& entries) {
        this_run.dates = date_database{};
        for (const table_entry& e : entries) {
            date_entry d;
            d.name = e.name;
            d.changed = e.changed;
            this_run.dates.date_table.push_back(d);
        }
        this_run.dates.date_count = static_cast<int>(entries.size());
    }

    int run(int all_files) {
        return finish_run(this_run, run_batch(this_run.pass, this_run.dates, 3, all_files));  // as the run sequence ends a batch
    }

    std::vector<std::string> handled() {
        std::vector<std::string> names;
        for (const std::string& line : log_lines_starting("No items found in ")) {
            names.push_back(line.substr(18, line.size() - 19));
        }
        return names;
    }

    std::size_t corrupt_messages() { return log_lines_starting(corrupt).size(); }
};

struct batch_case {
    const char* label;
    int all_files;
    std::optional<std::vector<const char*>> list;  // nothing: no STR_FILE.LST
    std::vector<table_entry> table;
    std::vector<std::string> handled;
    int kind;
};

class BatchSelection : public Batch, public ::testing::WithParamInterface<batch_case> {};

// Every line of the list is taken and matched with the entry of its name, wherever it stands.
TEST_P(BatchSelection, HandsOverTheFilesTheirEntriesCallFor) {
    const batch_case& c = GetParam();
    run_settings.report_mode = 1;
    for (const char* name : {"A.C", "B.C", "C.C", "bbs.c"}) source(name, {2000, 1, 1, 0, 0, 0});
    if (c.list) {
        std::string text;
        for (const char* n : *c.list) text += std::string(n) + "\r\n";
        tree.write("STR_FILE.LST", text);
    }
    database(c.table);

    EXPECT_EQ(run(c.all_files), c.kind);
    EXPECT_EQ(handled(), c.handled);
    EXPECT_EQ(corrupt_messages(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchSelection,
    ::testing::Values(
        batch_case{"AllEveryLineWhateverTheDatabase", 1, {{"a.c", "B.C", "C.C"}},
                   {{"A.C", 0}, {"B.C", 0}}, {"A.C", "B.C", "C.C"}, 0},
        batch_case{"AllListShorterThanDatabase", 1, {{"A.C"}}, {{"A.C", 0}, {"B.C", 0}, {"C.C", 0}},
                   {"A.C"}, 0},
        batch_case{"AllMissingFileEndsRun", 1, {{"A.C", "GONE.C", "C.C"}},
                   {{"A.C", 0}, {"GONE.C", 0}, {"C.C", 0}}, {"A.C"}, 2},
        batch_case{"AllWithoutPickList", 1, std::nullopt, {{"A.C", 0}}, {}, 0},
        batch_case{"EditedOnlyChanged", 0, {{"a.c", "B.C", "c.c"}},
                   {{"A.C", 1}, {"B.C", 0}, {"C.C", 1}}, {"A.C", "C.C"}, 0},
        batch_case{"EditedNothingChanged", 0, {{"A.C", "B.C"}}, {{"A.C", 0}, {"B.C", 0}}, {}, 0},
        batch_case{"EditedEntriesInAnotherOrder", 0, {{"C.C", "A.C", "B.C"}},
                   {{"A.C", 1}, {"B.C", 0}, {"C.C", 0}}, {"A.C"}, 0},
        batch_case{"EditedListShorterThanDatabase", 0, {{"B.C"}}, {{"A.C", 1}, {"B.C", 1}},
                   {"B.C"}, 0},
        batch_case{"EditedLineWithoutEntryIsChanged", 0, {{"A.C", "B.C"}}, {{"A.C", 0}},
                   {"B.C"}, 0},
        // Names as CFILES.DAT holds them, before any comparison put them in upper case.
        batch_case{"EditedNameCaseDiffers", 0, {{"BBS.C"}}, {{"bbs.c", 1}}, {"BBS.C"}, 0},
        // A missing file is reported, the other changed files are converted, and the run fails.
        batch_case{"EditedMissingFileEndsRunAsFailure", 0, {{"GONE.C", "A.C", "B.C"}},
                   {{"GONE.C", 0}, {"A.C", 1}, {"B.C", 0}}, {"A.C"}, 2},
        batch_case{"EmptyDatabase", 0, {{"A.C", "B.C"}}, {}, {"A.C", "B.C"}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A file removed from the middle of the list takes nothing with it: the lines behind it still
// find their own entries.
TEST_F(Batch, FileRemovedFromTheListLeavesTheOthersMatched) {
    run_settings.report_mode = 1;
    for (const char* name : {"A.C", "B.C", "C.C", "D.C"}) source(name, {2000, 1, 1, 0, 0, 0});
    pick_list({"A.C", "B.C", "C.C", "D.C"});
    ASSERT_TRUE(write_database(this_run.dates, this_run.log, this_run.settings).went_through());
    pick_list({"A.C", "C.C", "D.C"});
    set_time("SRC/D.C", {2001, 1, 1, 0, 0, 0});
    this_run.dates = date_database{};
    ASSERT_TRUE(read_database(this_run.dates, this_run.log, this_run.settings).went_through());
    ASSERT_EQ(this_run.dates.date_count, 4);
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());

    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(handled(), std::vector<std::string>{"D.C"});
    EXPECT_EQ(corrupt_messages(), 0u);
}

TEST_F(Batch, EditedRunWithMissingFileConvertsTheOthersAndKeepsTheDatabase) {
    const std::string old_database = "1/2/10 3:4:5 A.C\r\n0/0/0 0:0:0 ?END?";
    tree.write("CFILES.DAT", old_database);
    string_file("MODS.STR", {"Old text"});
    run_settings.strfile_number = 4;
    strfile_open(this_run.strfiles, 4, nullptr, "MODS.STR", 1);
    source("A.C", {2000, 1, 1, 0, 0, 0}, "f() { pl(\"Hello there\"); }\r\n");
    pick_list({"GONE.C", "A.C"});
    ASSERT_TRUE(read_database(this_run.dates, this_run.log, this_run.settings).went_through());
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());

    EXPECT_EQ(run(0), 2);
    EXPECT_EQ(log_lines_starting("ERROR! Could not open SRC\\GONE.C file: No such file or directory.").size(), 2u);
    EXPECT_TRUE(logged("Finished processing A.C."));
    EXPECT_NE(tree.read("SRC/A.C").find("f() { pl(get_stringx(4,2)); }\r\n"), std::string::npos);
    EXPECT_EQ(tree.read("CFILES.DAT"), old_database);
}

TEST_F(Batch, AllFilesRunStoppedByMissingFileLeavesDatabaseAsItWas) {
    const std::string old_database = "1/2/10 3:4:5 GONE.C\r\n1/2/10 3:4:5 A.C\r\n0/0/0 0:0:0 ?END?";
    tree.write("CFILES.DAT", old_database);
    source("A.C", {2000, 1, 1, 0, 0, 0}, "f() { pl(\"Hello there\"); }\r\n");
    pick_list({"GONE.C", "A.C"});
    database({{"GONE.C", 0}, {"A.C", 0}});

    EXPECT_EQ(run(1), 2);
    EXPECT_EQ(tree.read("CFILES.DAT"), old_database);
    EXPECT_TRUE(logged("ERROR! Could not open SRC\\GONE.C file: No such file or directory."));
    EXPECT_FALSE(tree.exists("SRC/A.ORG"));
    EXPECT_EQ(tree.read("SRC/A.C"), "f() { pl(\"Hello there\"); }\r\n");
}

TEST_F(Batch, FinishedEditedRunRewritesTheDatabaseFromTheList) {
    tree.write("CFILES.DAT", "1/1/20 0:0:0 A.C\r\n0/0/0 0:0:0 ?END?");
    source("A.C", {2000, 1, 1, 0, 0, 0});
    source("NEW.C", {1994, 3, 7, 9, 5, 25});
    pick_list({"A.C", "NEW.C"});
    ASSERT_TRUE(read_database(this_run.dates, this_run.log, this_run.settings).went_through());
    ASSERT_TRUE(check_file_dates(this_run.dates, this_run.log, this_run.settings).went_through());

    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(tree.read("CFILES.DAT"),
              "1/1/20 0:0:0 A.C\r\n3/7/14 9:5:12 NEW.C\r\n0/0/0 0:0:0 ?END?");
}

// Converted files wait in groups for their string file to reach the disk; a file the list names
// again is read only once its first conversion is in place, and the end of the run puts every
// waiting file in place before the database records its date.
TEST_F(Batch, FileNamedTwiceIsConvertedOnceAndEveryFileIsInPlaceAtTheEnd) {
    string_file("MODS.STR", {"Old text"});
    run_settings.strfile_number = 4;
    strfile_open(this_run.strfiles, 4, nullptr, "MODS.STR", 1);
    const std::string a_text = "f() { pl(\"Hello there\"); }\r\n";
    const std::string b_text = "g() { pl(\"Good bye\"); }\r\n";
    source("A.C", {2000, 1, 1, 0, 0, 0}, a_text);
    source("B.C", {2000, 1, 1, 0, 0, 0}, b_text);
    source("C.C", {2000, 1, 1, 0, 0, 0}, "h() { pl(\"Hello there\"); }\r\n");
    pick_list({"A.C", "B.C", "A.C", "C.C"});
    database({{"A.C", 0}, {"B.C", 0}, {"A.C", 0}, {"C.C", 0}});

    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(tree.read("SRC/A.ORG"), a_text);
    EXPECT_EQ(tree.read("SRC/B.ORG"), b_text);
    const std::string a = tree.read("SRC/A.C");
    EXPECT_NE(a.find("f() { pl(get_stringx(4,2)); }\r\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("Compiled by KALDERO"), a.rfind("Compiled by KALDERO")) << a;
    EXPECT_NE(tree.read("SRC/B.C").find("g() { pl(get_stringx(4,3)); }\r\n"), std::string::npos);
    EXPECT_EQ(log_lines_starting("Add @").size(), 2u);
    // The second line names the same file: it is not read again.
    EXPECT_EQ(log_lines_starting("Processing A.C.").size(), 1u);
    EXPECT_EQ(log_lines_starting("SRC\\A.C is listed twice; converted once.").size(), 1u);
    EXPECT_FALSE(tree.exists("SRC/A.TMP"));
    EXPECT_FALSE(tree.exists("SRC/B.TMP"));
    EXPECT_EQ(tree.read("SRC/C.C").substr(tree.read("SRC/C.C").find('\n') + 1),
              "h() { pl(get_stringx(4,2)); }\r\n");
    // The database holds the dates of the converted files.
    EXPECT_NE(tree.read("CFILES.DAT").find(" C.C\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kaldero::testing
