// Whole runs of the real program on copies of the sample BBS tree, as an operator makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real program on a copy of the sample tree and checks what it leaves behind: exit code,
// log, sources, string file, database and screen. Each test copies the tree afresh, runs the
// program one or more times and compares the files with snapshots taken just before the run in
// question. The log is read from a mark taken with log_size() when only the latest run's messages
// count. Most converting runs also go through expect_invariants(), which needs the snapshot from
// before that run and the path the string file had in it.
class SampleTree : public ::testing::Test {
protected:
    void SetUp() override {
        copy_directory(fs::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
        original = take_snapshot(tree.root());
    }

    program_result run(const std::vector<std::string>& args) {
        return run_kaldero(tree.root(), args,
                           {{"KALDERO_SCREEN_DUMP", tree.path("screen.txt").string()}});
    }

    // The log without its CR LF line ends, from `from` on.
    std::string log(std::size_t from = 0) const {
        // `from` is a byte offset into the file as it is on disk, CRs included, so the cut comes
        // before the line ends are shortened. An offset past the end makes substr throw.
        std::string text = tree.read("KALDERO.LOG").substr(from);
        return replace_all(text, "\r\n", "\n");
    }
    // With no log yet the size is 0, so a mark can also be taken before the first run.
    std::size_t log_size() const { return tree.exists("KALDERO.LOG") ? tree.read("KALDERO.LOG").size() : 0; }

    static int count(const std::string& haystack, const std::string& needle) {
        int n = 0;
        // The search goes on one character behind the last hit, so overlapping hits count too.
        // Case matters: "Processing " does not count a "Finished processing" line.
        for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
        return n;
    }

    // `strfile_before` is where the string file stood in `before`. The first converting run starts
    // from GFILES/MODS.STR, as no working copy exists yet; later runs start from MODS.STR, the
    // default.
    void expect_invariants(const tree_snapshot& before, const std::string& strfile_before = "MODS.STR") {
        invariant_options options;
        options.strfile_before_path = strfile_before;
        // ADD_FAILURE does not end the test, so one run reports each broken invariant.
        for (const auto& broken : check_invariants(before, tree.root(), options)) ADD_FAILURE() << broken;
    }

    temp_tree tree;
    // The tree as copied, before any run: the reference for sources that must stay, or be backed
    // up, byte for byte.
    tree_snapshot original;
};

TEST_F(SampleTree, SingleFileRunConvertsStagesAndBacksUp) {
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    EXPECT_FALSE(tree.exists("MODS.STR")) << "an /I run stages nothing";

    // Taken after /I, so that the files that run wrote do not count as changes of the converting
    // run.
    auto before = take_snapshot(tree.root());
    auto first = run({"/F:NEWUSER"});
    EXPECT_EQ(first.exit_code, 0) << first.out;
    std::string text = log();
    EXPECT_NE(text.find("GFILES\\MODS.STR is copied to the current directory.\n"), std::string::npos) << text;
    EXPECT_EQ(tree.read("SRC/NEWUSER.ORG"), original.files.at("SRC/NEWUSER.C"));
    std::string converted = tree.read("SRC/NEWUSER.C");
    EXPECT_TRUE(starts_with_match(converted, "/*** Compiled by KALDERO v5.15b on ##/##/## ~#:##:## ***/\r\n"))
        << converted.substr(0, 80);
    EXPECT_EQ(tree.read("SRC/SYSOPF.C"), original.files.at("SRC/SYSOPF.C")) << "only the named file changes";
    expect_invariants(before, "GFILES/MODS.STR");

    auto dump = parse_screen_dump(tree.read("screen.txt"));
    ASSERT_TRUE(dump.valid);
    // The arguments are column, row and width, and the width takes in trailing blanks:
    // "Operational Mode: Single File " is 30 characters with its last blank.
    EXPECT_EQ(dump.text_at(6, 8, 19), "get_stringx(4,XXXX)");
    EXPECT_EQ(dump.text_at(45, 8, 30), "Operational Mode: Single File ");
    EXPECT_EQ(dump.text_at(6, 12, 30), "Processing STR File: MODS.STR ");
    EXPECT_EQ(dump.text_at(55, 12, 8), "WAITING!");
    EXPECT_EQ(dump.attribute_at(6, 8), 0x1E);
    EXPECT_NE(dump.row_text(22).find("Time to run:"), std::string::npos);

    // The next converting run backs the string file up before it changes it.
    std::string strfile_after_first = tree.read("MODS.STR");
    auto second_before = take_snapshot(tree.root());
    std::size_t mark = log_size();
    EXPECT_EQ(run({"/F:SYSOPF"}).exit_code, 0);
    std::string second = log(mark);
    const text_span said = find_match(second, "MODS.STR is backed up to KD_####.STR.");
    ASSERT_TRUE(said.found()) << second;
    // The match ends behind the sentence's period. "KD_####.STR." is 12 characters, so going back
    // 12 and taking 11 gives the file name without the period, such as KD_0915.STR.
    EXPECT_EQ(tree.read(second.substr(said.end - 12, 11)), strfile_after_first);
    expect_invariants(second_before);
}

TEST_F(SampleTree, BbsutlProblemsEndTheRunWithAdvice) {
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    // NEWUSER.C is still there and is the only file named, yet the run must refuse: BBSUTL.C is
    // needed whichever source is converted.
    fs::remove(tree.path("SRC/BBSUTL.C"));
    auto missing = run({"/F:NEWUSER"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(log().find("ERROR! Could not open SRC\\BBSUTL.C file: No such file or directory.\n"), std::string::npos);

    // The statement is present, but with "mods.str" in lower case. The run must treat it as
    // missing, so the search for it has to respect case.
    tree.write("SRC/BBSUTL.C", "void x(void)\r\n{\r\n  set_strings_fn(4,languagedir,\"mods.str\",0);\r\n}\r\n");
    std::size_t mark = log_size();
    auto without = run({"/F:NEWUSER"});
    EXPECT_EQ(without.exit_code, 2);
    std::string text = log(mark);
    EXPECT_NE(text.find("BBSUTL.C: set_strings_fn(4,languagedir,\"MODS.STR\",0; not found.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("The statement:"), std::string::npos) << "advice goes to the window only";
    EXPECT_NE(without.out.find("The statement: set_strings_fn(4,languagedir,\"MODS.STR\",0);\n"
                               "was not found in BBSUTL.C.  Add this line after the statement:\n"
                               "     set_strings_fn(3,languagedir,\"NO.STR\",0);\n"
                               "for new code.  If your code is modifed, this will differ.\n"),
              std::string::npos) << without.out;
    EXPECT_EQ(tree.read("SRC/NEWUSER.C"), original.files.at("SRC/NEWUSER.C"));
}

TEST_F(SampleTree, MissingFileIsReportedTwiceAndEndsWithCodeTwo) {
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    auto result = run({"/F:NOFILE"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(count(log(), "ERROR! Could not open SRC\\NOFILE.C file: No such file or directory.\n"), 2) << log();
    EXPECT_EQ(tree.read("CFILES.DAT"), take_snapshot(tree.root()).files.at("CFILES.DAT"));
}

// A string file of 32,758 records fills up in the last file of the list, after that pass has
// appended a record: the pass is refused, and the string file the run leaves holds no record
// behind the old ones that no converted source calls.
TEST_F(SampleTree, RefusedPassLeavesNoRecordThatNothingCalls) {
    std::string strfile = tree.read("GFILES/MODS.STR");
    const int old_count = 32758;
    while (static_cast<int>((strfile.size() - 3) / 100) < old_count) strfile += "Filler" + std::string(94, '\0');
    tree.write("GFILES/MODS.STR", strfile);
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    const tree_snapshot before = take_snapshot(tree.root());
    EXPECT_EQ(run({"/A"}).exit_code, 2);
    EXPECT_EQ(count(log(), "ERROR! MODS.STR is full: 32767 records.\n"), 1) << log();
    expect_invariants(before, "GFILES/MODS.STR");

    std::set<int> called;
    int converted = 0;
    const std::string call = "get_stringx(4,";
    for (const auto& [name, bytes] : take_snapshot(tree.root()).files) {
        const auto old = before.files.find(name);
        // A converted source is one under SRC/ that was there before and has other bytes now. New
        // files, such as the .ORG backups, have no old entry and are passed over.
        if (name.rfind("SRC/", 0) != 0 || old == before.files.end() || bytes == old->second) continue;
        ++converted;
        // stoi stops at the closing parenthesis, so "get_stringx(4,32759)" adds 32759 to the set.
        for (std::size_t at = bytes.find(call); at != std::string::npos; at = bytes.find(call, at + 1))
            called.insert(std::stoi(bytes.substr(at + call.size())));
    }
    // Without a converted file the run may have added no records, and the loop below would pass
    // without checking anything.
    EXPECT_GE(converted, 1) << "the string file was full before any file could be converted";
    const std::vector<std::string> records = string_file_records(tree.read("MODS.STR"));
    ASSERT_GE(static_cast<int>(records.size()), old_count);
    // Record numbers start at 1 and the vector at 0: the first new record, 32759, is
    // records[32758].
    for (int m = old_count + 1; m <= static_cast<int>(records.size()); ++m)
        EXPECT_TRUE(called.count(m)) << "record " << m << " (\"" << records[m - 1] << "\") is called by nothing";
}

TEST_F(SampleTree, EverydayWorkflowConvertsExactlyTheEditedFile) {
    // First run: no database yet.
    auto first = run({"/F"});
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_NE(log().find("No CFILES.DAT file found, Creating....\nPlease run KALDERO /A.\n"), std::string::npos);
    std::string database = tree.read("CFILES.DAT");
    // One line for each of the five sources. The end mark checked next has no line end of its own,
    // so it adds nothing to the count.
    EXPECT_EQ(count(database, "\r\n"), 5) << database;
    EXPECT_EQ(database.substr(database.size() - 17), "0/0/0 0:0:0 ?END?");

    auto before_all = take_snapshot(tree.root());
    ASSERT_EQ(run({"/A"}).exit_code, 0);
    expect_invariants(before_all, "GFILES/MODS.STR");

    // Edit one file (its date moves on), then an everyday run converts exactly that one.
    std::string sysopf = tree.read("SRC/SYSOPF.C");
    // In front of the last closing brace the new line falls inside the file's last function, where
    // it is still valid C.
    sysopf.insert(sysopf.rfind('}'), "  pl(\"A line added today\");\r\n");
    tree.write("SRC/SYSOPF.C", sysopf);
    // The conversion by /A and this write can fall within moments of each other. An hour ahead,
    // the date surely differs from the recorded one.
    fs::last_write_time(tree.path("SRC/SYSOPF.C"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    auto before_edit = take_snapshot(tree.root());
    std::size_t mark = log_size();
    ASSERT_EQ(run({"/F"}).exit_code, 0);
    std::string text = log(mark);
    EXPECT_EQ(count(text, "Processing "), 1) << text;
    EXPECT_NE(text.find("Processing SYSOPF.C.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"A line added today\"\n"), std::string::npos) << text;
    expect_invariants(before_edit);

    // Nothing edited since: nothing converted.
    mark = log_size();
    // This also shows that the run before recorded the new date of SYSOPF.C; otherwise the file
    // would be converted again here.
    ASSERT_EQ(run({"/F"}).exit_code, 0);
    EXPECT_EQ(count(log(mark), "Processing "), 0) << log(mark);

    // /I rewrites the database; with /R it announces it and writes nothing.
    tree.write("CFILES.DAT", "0/0/0 0:0:0 ?END?");
    // The database now holds the end mark alone, so a rewrite by this run would show as new lines.
    // The plain /I after it must bring the five lines back.
    ASSERT_EQ(run({"/I", "/R"}).exit_code, 0);
    EXPECT_EQ(tree.read("CFILES.DAT"), "0/0/0 0:0:0 ?END?");
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    EXPECT_EQ(count(tree.read("CFILES.DAT"), "\r\n"), 5);
}

TEST_F(SampleTree, ReportFindsExactlyTheBrokenReferences) {
    ASSERT_EQ(run({"/I"}).exit_code, 0);
    ASSERT_EQ(run({"/A"}).exit_code, 0);

    auto before_report = take_snapshot(tree.root());
    std::size_t mark = log_size();
    ASSERT_EQ(run({"/R", "/A"}).exit_code, 0);
    std::string clean = log(mark);
    EXPECT_EQ(clean.find("No string in"), std::string::npos) << clean;
    EXPECT_NE(clean.find("There was no missing STR lines compared to ALL your get_stringx lines.\n"),
              std::string::npos) << clean;
    auto after_report = take_snapshot(tree.root());
    // The report run itself writes the log and the screen dump, so both are taken out of the two
    // snapshots before they are compared.
    after_report.files.erase("KALDERO.LOG");
    after_report.files.erase("screen.txt");
    before_report.files.erase("KALDERO.LOG");
    before_report.files.erase("screen.txt");
    EXPECT_EQ(after_report.files, before_report.files) << "a report changes nothing";

    // Blank the record of one call, and delete by hand the only call of another record.
    auto records = string_file_records(tree.read("MODS.STR"));
    // Gives the 1-based number of the first record with this text. A text that is not found gives
    // records.size() + 1, which the ASSERT_LE checks below catch before the number is used as an
    // offset.
    auto record_of = [&](const std::string& text) {
        return static_cast<int>(std::find(records.begin(), records.end(), text) - records.begin()) + 1;
    };
    int blanked = record_of("Chat mode on.");
    int unreferenced = record_of("Welcome to WWIV");
    ASSERT_LE(blanked, static_cast<int>(records.size()));
    ASSERT_LE(unreferenced, static_cast<int>(records.size()));
    std::string strfile = tree.read("MODS.STR");
    // Record n starts at byte 3 + (n - 1) * 100, so record 5 starts at 403. Replacing 100 bytes
    // with 100 NULs keeps the records behind it in place.
    strfile.replace(3 + static_cast<std::size_t>(blanked - 1) * 100, 100, std::string(100, '\0'));
    tree.write("MODS.STR", strfile);
    std::string sysopf = tree.read("SRC/SYSOPF.C");
    // The closing parenthesis is part of the search text, so that a call of record 1 is not found
    // in one of record 12.
    std::string call = "get_stringx(4," + std::to_string(unreferenced) + ")";
    ASSERT_EQ(count(sysopf, call), 1) << sysopf;
    // The record keeps its text but loses its only call, the opposite case to the blanked record,
    // whose call stays.
    sysopf.replace(sysopf.find(call), call.size(), "0");
    tree.write("SRC/SYSOPF.C", sysopf);

    mark = log_size();
    ASSERT_EQ(run({"/R", "/A"}).exit_code, 0);
    std::string report = log(mark);
    // The count shows that there is one finding of this kind, and the next check that it names the
    // blanked record. The same pair follows for the record without a call.
    EXPECT_EQ(count(report, "No string in MODS.STR for get_stringx(4,"), 1) << report;
    EXPECT_NE(report.find("No string in MODS.STR for get_stringx(4," + std::to_string(blanked) + ") in C file line"),
              std::string::npos) << report;
    EXPECT_EQ(count(report, "No get_stringx statement in any C file for MODS.STR #"), 1) << report;
    EXPECT_NE(report.find("No get_stringx statement in any C file for MODS.STR #" + std::to_string(unreferenced) + "!"),
              std::string::npos) << report;
}

}  // namespace
}  // namespace kaldero::testing
