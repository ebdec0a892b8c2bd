// Report mode: references without strings in one file, and strings without references in all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report.h"
#include "strfile/strfile.h"
#include "tests/tracking/run_fixture.h"

namespace kaldero::testing {
namespace {

// Drives the call parser stringx_index and the two reports, report_file and report_unreferenced,
// and judges the reports by exit code, log lines and status screen. The fixture Report selects
// report mode and string file number 4, and open_strings has to run before a report that is to
// compare calls with texts; ReportFile and Unreferenced add tables of cases on top of it. The
// parser takes the last call of a line and hands back the text in front of it, so repeated use
// walks a line from right to left, and the expected messages for one line run in that order too.
struct index_case {
    const char* text;
    int number;
    const char* before;
};

class StringxIndex : public ::testing::TestWithParam<index_case> {};

TEST_P(StringxIndex, TakesTheNumberOfTheLastCall) {
    // The old content has to be replaced even when there is no call: "no call here" expects an
    // empty text, not "stale".
    std::string before = "stale";
    EXPECT_EQ(stringx_index(GetParam().text, before), GetParam().number);
    EXPECT_EQ(before, GetParam().before);
}

// The number is cut to a signed 16-bit value: 40000 gives 40000 - 65536 = -25536, and 123456789012
// keeps its low 16 bits, 6676. The name matches inside a longer word, as in my_get_stringxy, and
// the closing parenthesis may be absent. A missing or non-numeric number gives 0, the same result
// as no call at all.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringxIndex,
    ::testing::Values(
        index_case{"a = get_stringx(4,12);", 12, "a = "},
        index_case{"get_stringx(4,12)", 12, ""},
        index_case{"a = get_stringx(4,12); b = get_stringx(4,13);", 13,
                   "a = get_stringx(4,12); b = "},
        index_case{"x = get_stringx(4,12) + get_stringx(3,7);", 7, "x = get_stringx(4,12) + "},
        index_case{"my_get_stringxy(4,9)", 9, "my_"},
        index_case{"get_stringx(4,  -3)", -3, ""},
        index_case{"get_stringx(4,40000)", -25536, ""},
        index_case{"get_stringx(4,123456789012)", 6676, ""},
        index_case{"get_stringx(4,12", 12, ""},
        index_case{"get_stringx(4,)", 0, ""},
        index_case{"get_stringx)(4,5)", 0, ""},
        index_case{"get_stringx(4,x7)", 0, ""},
        index_case{"no call here", 0, ""}));

class Report : public run_fixture {
protected:
    // Only the settings are filled in here. No string file is opened, so a test that skips
    // open_strings runs the reports without one.
    Report() {
        run_settings.report_mode = 1;
        run_settings.strfile_number = 4;
        run_settings.strfile_name = "MODS.STR";
    }

    // Slot 4 and the name MODS.STR must agree with the settings made in the constructor. The
    // helper returns void because ASSERT_EQ needs that; a failed assertion leaves the helper, not
    // the calling test.
    void open_strings(const std::vector<std::string>& records) {
        string_file("MODS.STR", records);
        ASSERT_EQ(strfile_open(this_run.strfiles, 4, "", "MODS.STR", 0), 0);
    }

    // The lines are compared as a whole list, so the tests fix the order and number of the
    // messages as well as their text.
    std::vector<std::string> missing_strings() { return log_lines_starting("No string in "); }
};

// The source is written as SRC/T.C, and the messages in reported are listed in log order: line by
// line, and from the last call to the first within a line.
struct file_case {
    const char* label;
    std::string source;
    std::vector<std::string> reported;
    const char* summary;
};

// Report already brings in the gtest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class ReportFile : public Report, public ::testing::WithParamInterface<file_case> {};

// Records 1 and 3 hold texts, record 2 is blank.
TEST_P(ReportFile, ReportsReferencesWithoutStrings) {
    open_strings({"one", "", "three"});
    tree.write("SRC/T.C", GetParam().source);

    // The path is given with a backslash and in lower case although the file on disk is SRC/T.C.
    // Findings do not change the exit code, which is 0 for every case in the table.
    EXPECT_EQ(report_file(this_run.strfiles, this_run.log, this_run.settings, 1, "SRC\\t.c").exit_code(), 0);
    EXPECT_EQ(missing_strings(), GetParam().reported);
    EXPECT_TRUE(logged(GetParam().summary));
}

// The file number 4 is fixed in the text. For get_stringx(4,12) + get_stringx(3,7) the expected
// message therefore names get_stringx(4,7), although that call is to file 3.
std::string missing(int record, int line) {
    return "No string in MODS.STR for get_stringx(4," + std::to_string(record) +
           ") in C file line " + std::to_string(line) + ".";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReportFile,
    ::testing::Values(
        file_case{"TwoCallsLastFirst", "a = get_stringx(4,12); b = get_stringx(4,13);\r\n",
                  {missing(13, 1), missing(12, 1)}, "Found 2 items in T.C."},
        // Every call of a line is checked: the blank record is named by the second of seven.
        file_case{"SevenCallsOneBlank",
                  "f(get_stringx(4,1), get_stringx(4,2), get_stringx(4,3), get_stringx(4,1), "
                  "get_stringx(4,3), get_stringx(4,1), get_stringx(4,3));\r\n",
                  {missing(2, 1)}, "Found 1 items in T.C."},
        file_case{"LastCallOfAnotherFile", "x = get_stringx(4,12) + get_stringx(3,7);\r\n",
                  {missing(7, 1), missing(12, 1)}, "Found 2 items in T.C."},
        file_case{"OtherFileOrUpperCase", "a = get_stringx(3,9);\r\nb = GET_STRINGX(4,9);\r\n", {},
                  "No items found in T.C."},
        file_case{"BlankZeroAndBeyondEnd",
                  "get_stringx(4,2) get_stringx(4,9) get_stringx(4,1) get_stringx(4,3);\r\n"
                  "get_stringx(4,0);\r\n",
                  {missing(9, 1), missing(2, 1), missing(0, 2)}, "Found 3 items in T.C."},
        file_case{"CommentDepth",
                  "x = get_stringx(4,20); /* opens\r\n"        // 1: inside, not tested
                  "get_stringx(4,21);\r\n"                     // 2: inside
                  "get_stringx(4,22); */\r\n"                  // 3: closes, tested
                  "get_stringx(4,23); /* one */\r\n"           // 4: opens and closes, tested
                  "/* a /* b\r\n"                              // 5: raises the depth once
                  "*/\r\n"                                     // 6: back to 0
                  "get_stringx(4,24);\r\n",                    // 7: tested
                  {missing(22, 3), missing(23, 4), missing(24, 7)}, "Found 3 items in T.C."},
        file_case{"LongLineInPieces", std::string(179, 'x') + "get_stringx(4,9);\r\n",
                  {missing(9, 2)}, "Found 1 items in T.C."},
        file_case{"NoCalls", "int main() { return 0; }\r\n", {}, "No items found in T.C."}),
    [](const auto& info) { return std::string(info.param.label); });

// With no string file open and 0 passed as the fourth argument, even record 1 is reported, because
// there is no text that could satisfy it.
TEST_F(Report, FileWithoutStringFileReportsEveryReference) {
    tree.write("SRC/T.C", "a = get_stringx(4,1);\r\n");
    EXPECT_EQ(report_file(this_run.strfiles, this_run.log, this_run.settings, 0, "SRC\\T.C").exit_code(), 0);
    EXPECT_EQ(missing_strings(), std::vector<std::string>{missing(1, 1)});
}

TEST_F(Report, ShowsFileNameAndZeroInFrontOfTheSlashForTheFirstLine) {
    open_strings({"one"});
    tree.write("SRC/T.C", "a = get_stringx(4,1);\r\n");
    EXPECT_EQ(report_file(this_run.strfiles, this_run.log, this_run.settings, 1, "SRC\\t.c").exit_code(), 0);
    EXPECT_EQ(screen_text(27, 10, 12), "T.C         ");
    EXPECT_EQ(screen_text(62, 10, 9), "   0/1   ");
    EXPECT_EQ(screen_text(5, 13, 9), "Reporting");
}

// A source that cannot be opened ends with 2 and its error line. The summary must stay out of the
// log, or the file would look as if it had been searched without a find.
TEST_F(Report, MissingFileGivesTwo) {
    EXPECT_EQ(report_file(this_run.strfiles, this_run.log, this_run.settings, 0, "SRC\\GONE.C").exit_code(), 2);
    EXPECT_TRUE(logged("ERROR! Could not open SRC\\GONE.C file: No such file or directory."));
    EXPECT_TRUE(log_lines_starting("No items found").empty());
}

// The numbers in reported count records from 1 and stand in the order in which the log lists them.
struct unreferenced_case {
    const char* label;
    std::vector<std::string> records;
    std::vector<const char*> list;  // empty: no STR_FILE.LST
    std::vector<int> reported;
};

class Unreferenced : public Report, public ::testing::WithParamInterface<unreferenced_case> {};

// A.C references record 1; B.C holds the case's own lines.
TEST_P(Unreferenced, ReportsNonBlankRecordsThatNoFileReferences) {
    const unreferenced_case& c = GetParam();
    open_strings(c.records);
    tree.write("SRC/A.C", "s = get_stringx(4,1);\r\n");
    // The whole first line is skipped because it opens a comment that it does not close, so record
    // 2 goes uncounted although its call stands before the opening. The calls with 0 and with no
    // number mark no record.
    tree.write("SRC/b.c",
               "x = get_stringx(4,2); /* opens\r\n"
               "get_stringx(4,3);\r\n"
               "*/\r\n"
               "y = get_stringx(4,4) + get_stringx(3,5);\r\n"
               "get_stringx(4,0); get_stringx(4,); GET_STRINGX(4,6);\r\n"
               "get_stringx(4,7) get_stringx(4,8) get_stringx(4,9) get_stringx(4,10) "
               "get_stringx(4,11);\r\n");
    // Both sources are on disk in each case, but only listed ones count. With no list at all,
    // NoPickList expects record 1 to be reported even though A.C refers to it.
    if (!c.list.empty()) {
        std::string text;
        for (const char* n : c.list) text += std::string(n) + "\r\n";
        tree.write("STR_FILE.LST", text);
    }

    ASSERT_EQ(report_unreferenced(this_run.strfiles, this_run.log, this_run.settings).exit_code(), 0);

    std::vector<std::string> expected;
    for (int r : c.reported) {
        expected.push_back("No get_stringx statement in any C file for MODS.STR #" +
                           std::to_string(r) + "!");
    }
    EXPECT_EQ(log_lines_starting("No get_stringx statement"), expected);
    // The closing message must appear exactly when no record was reported, so this one comparison
    // checks both its presence and its absence.
    EXPECT_EQ(logged("There was no missing STR lines compared to ALL your get_stringx lines."),
              expected.empty());
    EXPECT_TRUE(logged("List of MODS.STR lines that have no get_stringx in your source:"));
    EXPECT_TRUE(logged(std::string(74, '-')));
}

const std::vector<std::string> eleven_records = {"r1", "r2", "r3", "r4", "r5", "r6",
                                                 "r7", "r8", "r9", "r10", "r11"};

INSTANTIATE_TEST_SUITE_P(
    Files, Unreferenced,
    ::testing::Values(
        unreferenced_case{"BlankRecordNeverReported", {"one", "", "three"}, {"A.C"}, {3}},
        // 2 and 3 lie in a block comment, 6 is upper case; 7, the first of five calls on its
        // line, counts, and so does 5, although its call names another file.
        unreferenced_case{"CountedReferences", eleven_records, {"A.C", "b.c"}, {2, 3, 6}},
        unreferenced_case{"SurplusPositionsReadNothing", {"one", "two"}, {"A.C"}, {2}},
        unreferenced_case{"MissingFilePassedOver", {"one", "two"}, {"GONE.C", "A.C"}, {2}},
        unreferenced_case{"NoPickList", {"one", "", "three"}, {}, {1, 3}},
        unreferenced_case{"EmptyStringFile", {}, {"A.C"}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Without an open string file there are no records to report, and the run still ends with 0 and
// the closing message.
TEST_F(Report, UnreferencedWithoutStringFileGivesClosingMessage) {
    ASSERT_EQ(report_unreferenced(this_run.strfiles, this_run.log, this_run.settings).exit_code(), 0);
    EXPECT_TRUE(log_lines_starting("No get_stringx statement").empty());
    EXPECT_TRUE(logged("There was no missing STR lines compared to ALL your get_stringx lines."));
}

// Record numbers are not bounded by a table: a reference to 2002 keeps that record out.
TEST_F(Report, UnreferencedCountsRecordsBeyondTwoThousand) {
    // 2003 records against references to 1 through 2002 leave exactly one record over, so a limit
    // anywhere below that would add messages to the expected single line.
    std::vector<std::string> records(2003, "text");
    open_strings(records);
    std::string source;
    for (int r = 1; r <= 2002; ++r) source += "get_stringx(4," + std::to_string(r) + ");\r\n";
    tree.write("SRC/A.C", source);
    pick_list({"A.C"});

    ASSERT_EQ(report_unreferenced(this_run.strfiles, this_run.log, this_run.settings).exit_code(), 0);

    EXPECT_EQ(
        log_lines_starting("No get_stringx statement"),
        std::vector<std::string>{"No get_stringx statement in any C file for MODS.STR #2003!"});
}

TEST_F(Report, UnreferencedPutsTheStatusScreenBack) {
    open_strings({"one"});
    run_settings.ignore_case = 1;
    ASSERT_EQ(report_unreferenced(this_run.strfiles, this_run.log, this_run.settings).exit_code(), 0);
    EXPECT_EQ(screen_text(6, 10, 20), "Processing C File  :");
    EXPECT_EQ(screen_text(45, 12, 30), "          WAITING!            ");
    EXPECT_EQ(screen_text(6, 8, 20), "GET_STRINGX(4,XXXX) ");
}

}  // namespace
}  // namespace kaldero::testing
