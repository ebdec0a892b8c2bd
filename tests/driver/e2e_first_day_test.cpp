// Whole runs as a new operator makes them, following the manual: a second working directory over
// sources another one converted, blank records the sources still call, a missing pick list, the
// informational switches and exclusion lists with empty or blank-ended lines. Each row: the
// tree, the run, the exact lines, the exit code and what is on the disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// A string file with records of 40 bytes holding these texts ("" a blank record).
std::string strfile_of(const std::vector<std::string>& texts) {
    std::string bytes("\xFF\xFF\x28", 3);
    for (std::string text : texts) {
        text.resize(40, '\0');
        bytes += text;
    }
    return bytes;
}

// The sample BBS tree, with working directories of its own: each holds KALDERO.CFG naming the
// shared GFILES and SRC, the pick list and the exclusion lists.
class bbs_tree {
public:
    bbs_tree() {
        copy_directory(fs::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
    }
    void add_working_directory(const std::string& dir) const {
        for (const char* name : {"STR_FILE.LST", "STR_STRS.EXC", "STR_CHRS.EXC", "STR_FUNC.EXC"})
            tree.write(dir + "/" + name, tree.read(name));
        tree.write(dir + "/KALDERO.CFG", "..\\GFILES\\\r\n..\\SRC\\\r\n");
    }
    program_result run(const std::string& dir, const std::vector<std::string>& args) const {
        return run_kaldero(tree.path(dir), args);
    }
    // The lines a run added to its directory's log.
    std::vector<std::string> new_log_lines(const std::string& dir, const std::vector<std::string>& args) {
        const std::string log = dir.empty() || dir == "." ? "KALDERO.LOG" : dir + "/KALDERO.LOG";
        const std::size_t before = tree.exists(log) ? split_crlf_lines(tree.read(log)).size() : 0;
        last = run(dir, args);
        std::vector<std::string> lines = split_crlf_lines(tree.read(log));
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())));
        return lines;
    }

    temp_tree tree;
    program_result last;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The lines that start with one of these prefixes, in their order.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

const std::string refusal_w2 = "ERROR! ..\\SRC\\NEWUSER.C uses record ";

// Two working directories over one source tree: the second, started with the live string file
// the first never copied back, is refused before it writes anything; once the first's string
// file is in GFILES, the second converts, and each call it writes names its literal's record.
TEST(FirstDay, SecondWorkingDirectoryIsRefusedUntilTheStringFileIsCopiedBack) {
    bbs_tree t;
    t.add_working_directory("W1");
    t.add_working_directory("W2");
    const std::string live = t.tree.read("GFILES/MODS.STR");
    const int live_records = static_cast<int>(string_file_records(live).size());
    ASSERT_EQ(t.run("W1", {"/I"}).exit_code, 0);
    ASSERT_EQ(t.run("W1", {"/A"}).exit_code, 0);
    const int w1_records = static_cast<int>(string_file_records(t.tree.read("W1/MODS.STR")).size());
    ASSERT_GT(w1_records, live_records);
    ASSERT_EQ(t.run("W2", {"/I"}).exit_code, 0);

    const tree_snapshot before = take_snapshot(t.tree.root());
    const std::vector<std::string> lines = t.new_log_lines("W2", {"/A"});
    EXPECT_EQ(t.last.exit_code, 2) << joined(lines);
    // The first call beyond the end, in the order of the pick list (BBSUTL.C has none).
    const std::vector<std::string> errors = lines_starting(lines, {"ERROR!", "Run KALDERO"});
    ASSERT_EQ(errors.size(), 2u) << joined(lines);
    EXPECT_EQ(errors[0].rfind(refusal_w2, 0), 0u) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(" of MODS.STR, which holds only " + std::to_string(live_records) + " records."))
        << errors[0];
    EXPECT_EQ(errors[1],
              "Run KALDERO from the directory that converted these sources, or copy its MODS.STR to ..\\GFILES\\ "
              "and remove the one here.");
    EXPECT_TRUE(lines_starting(lines, {"Add @", "Ins @", "Dup @", "Finished processing"}).empty()) << joined(lines);
    // Nothing changed but the log; the copy fetched for the run is gone again.
    EXPECT_EQ(changed_between(before, take_snapshot(t.tree.root())), std::set<std::string>{"W2/KALDERO.LOG"});
    EXPECT_FALSE(t.tree.exists("W2/MODS.STR"));
    // One file, the edited ones and a preview are refused alike.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/F:CHAT"}, {"/F"}, {"--dry-run", "/A"}}) {
        const tree_snapshot now = take_snapshot(t.tree.root());
        const std::vector<std::string> refused = t.new_log_lines("W2", args);
        EXPECT_EQ(t.last.exit_code, 2) << args[0];
        EXPECT_EQ(lines_starting(refused, {"ERROR! ..\\SRC\\", "Run KALDERO from"}).size(), 2u) << joined(refused);
        // A preview that fails still writes its report, of nothing.
        std::set<std::string> expected{"W2/KALDERO.LOG"};
        if (args[0] == "--dry-run") expected.insert("W2/KALDERO.DIF");
        EXPECT_EQ(changed_between(now, take_snapshot(t.tree.root())), expected) << args[0];
    }
    EXPECT_EQ(t.tree.read("W2/KALDERO.DIF").find("+++"), std::string::npos);

    // The way out the message names; a new literal gives the second run something to write.
    t.tree.write("GFILES/MODS.STR", t.tree.read("W1/MODS.STR"));
    std::string newuser = t.tree.read("SRC/NEWUSER.C");
    newuser.insert(newuser.rfind('}'), "  pl(\"Written from the second directory\");\r\n");
    t.tree.write("SRC/NEWUSER.C", newuser);
    const tree_snapshot ready = take_snapshot(t.tree.root());
    const std::vector<std::string> second = t.new_log_lines("W2", {"/A"});
    EXPECT_EQ(t.last.exit_code, 0) << joined(second);
    EXPECT_TRUE(lines_starting(second, {"ERROR!"}).empty()) << joined(second);
    char added[80];
    std::snprintf(added, sizeof added, "Add @%-4d \"Written from the second directory\"", w1_records + 1);
    EXPECT_EQ(lines_starting(second, {"Add @"}), std::vector<std::string>{added}) << joined(second);
    invariant_options options;
    options.strfile = "W2/MODS.STR";
    options.strfile_before_path = "GFILES/MODS.STR";
    options.run_completed = true;
    for (const std::string& broken : check_invariants(ready, t.tree.root(), options)) ADD_FAILURE() << broken;
}

// A blank record a source still calls is passed over by the store and named once, with its
// first call; calls in comments and literals, and calls of another string file, are no calls.
TEST(FirstDay, BlankRecordsTheSourcesCallStayBlank) {
    bbs_tree t;
    t.tree.write("GFILES/MODS.STR", strfile_of({"Record one", "", "Record three", "", ""}));
    t.tree.write("SRC/CALLS.C",
                 "void calls(void)\r\n"
                 "{\r\n"
                 "  /* get_stringx(4,90) in a comment */\r\n"
                 "  pl(\"get_stringx(4,91) in a literal\");\r\n"
                 "  outstr(get_stringx(5,92));\r\n"
                 "  outstr(get_stringx(4,5));\r\n"
                 "  outstr(get_stringx(4, 2)); outstr(get_stringx(4,1));\r\n"
                 "}\r\n");
    t.tree.write("SRC/LATER.C", "void later(void)\r\n{\r\n  outstr(get_stringx(4,2));\r\n  pl(\"A new text here\");\r\n}\r\n");
    t.tree.write("STR_FILE.LST", "CALLS.C\r\nLATER.C\r\n" + t.tree.read("STR_FILE.LST"));
    ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);

    const std::vector<std::string> lines = t.new_log_lines(".", {"/A"});
    EXPECT_EQ(t.last.exit_code, 0) << joined(lines);
    EXPECT_EQ(lines_starting(lines, {"Record "}),
              (std::vector<std::string>{"Record 2 of MODS.STR is blank but SRC\\CALLS.C line 7 calls it; it is left blank.",
                                        "Record 5 of MODS.STR is blank but SRC\\CALLS.C line 6 calls it; it is left blank."}))
        << joined(lines);
    // The first new text goes into blank record 4, the one no source calls; the rest behind.
    const std::vector<std::string> stored = lines_starting(lines, {"Ins @", "Add @"});
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[0], "Ins @4    \"get_stringx(4,91) in a literal\"") << joined(lines);
    const std::vector<std::string> records = string_file_records(t.tree.read("MODS.STR"));
    ASSERT_GT(records.size(), 5u);
    EXPECT_EQ(records[1], "");
    EXPECT_EQ(records[4], "");
    EXPECT_EQ(records[3], "get_stringx(4,91) in a literal");

    // The report still names both calls of blank records as references without strings.
    const std::vector<std::string> report = t.new_log_lines(".", {"/R", "/A"});
    EXPECT_EQ(lines_starting(report, {"No string in MODS.STR for get_stringx(4,2)", "No string in MODS.STR for get_stringx(4,5)"}).size(), 3u)
        << joined(report);
}

struct refused_case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const bbs_tree&)> prepare;
    int exit_code;
    std::vector<std::string> logged;  // every line of KALDERO.LOG that is no separator or time
    std::string out;                  // standard output, when it is checked exactly
    std::set<std::string> changed;    // every file the run adds, removes or changes
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

void without_pick_list(const bbs_tree& t) {
    ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);
    fs::remove(t.tree.path("STR_FILE.LST"));
}

const std::string no_pick_list = "ERROR! Could not open STR_FILE.LST file: No such file or directory.";

const refused_case refused_cases[] = {
    {"all_files_without_pick_list", {"/A"}, without_pick_list, 2, {no_pick_list}, "", {"KALDERO.LOG"}},
    {"edited_files_without_pick_list", {"/F"}, without_pick_list, 2, {no_pick_list}, "", {"KALDERO.LOG"}},
    {"initialise_without_pick_list", {"/I"}, without_pick_list, 2, {no_pick_list}, "", {"KALDERO.LOG"}},
    {"report_without_pick_list", {"/R", "/A"}, without_pick_list, 2, {no_pick_list}, "", {"KALDERO.LOG"}},
    {"preview_without_pick_list", {"--dry-run", "/A"}, without_pick_list, 2, {no_pick_list}, "", {"KALDERO.LOG"}},
    // Sources converted before, and no string file anywhere: the one made new goes again.
    {"converted_sources_without_any_string_file", {"/A"},
     [](const bbs_tree& t) {
         ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);
         fs::remove(t.tree.path("GFILES/MODS.STR"));
         std::string chat = t.tree.read("SRC/chat.c");
         chat.insert(chat.rfind('}'), "  outstr(get_stringx(4,1));\r\n");
         t.tree.write("SRC/chat.c", chat);
     },
     2,
     {"GFILES\\MODS.STR not found, a new string file is made here.",
      "ERROR! SRC\\CHAT.C uses record 1 of MODS.STR, which holds only 0 records.",
      "Run KALDERO from the directory that converted these sources, or copy its MODS.STR to GFILES\\ and remove "
      "the one here."},
     "", {"KALDERO.LOG"}},
    {"version", {"--version"}, [](const bbs_tree&) {}, 0, {}, "kaldero 5.15b\n", {}},
    {"version_wins_over_a_run", {"/A", "--version"}, [](const bbs_tree&) {}, 0, {}, "kaldero 5.15b\n", {}},
};

class RefusedRun : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedRun, SaysWhyAndChangesNothing) {
    const refused_case& c = GetParam();
    bbs_tree t;
    c.prepare(t);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fs::remove(t.tree.path("KALDERO.LOG"));
    const tree_snapshot before = take_snapshot(t.tree.root());
    const program_result result = run_kaldero(t.tree.root(), c.args, {{"KALDERO_SCREEN_DUMP", "screen.txt"}});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    std::set<std::string> expected_changes = c.changed;
    if (!c.changed.empty()) expected_changes.insert("screen.txt");
    EXPECT_EQ(changed_between(before, take_snapshot(t.tree.root())), expected_changes);
    std::vector<std::string> logged;
    if (t.tree.exists("KALDERO.LOG"))
        for (const std::string& line : split_crlf_lines(t.tree.read("KALDERO.LOG")))
            if (line.rfind("Time to run:", 0) != 0 && line.rfind("=====", 0) != 0 &&
                line.rfind("Operational Mode:", 0) != 0)
                logged.push_back(line);
    EXPECT_EQ(logged, c.logged) << joined(logged);
    if (!c.out.empty()) {
        EXPECT_EQ(result.out, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusedRun, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --help and -h give the usage lines on standard output and nothing else: no frame, no log, no
// database, no screen dump, exit 0.
TEST(FirstDay, HelpGivesTheUsageLinesAndWritesNothing) {
    const std::string usage = read_file(fs::path(KALDERO_SOURCE_DIR) / "tests/driver/usage_lines.golden");
    for (const char* help : {"--help", "-h", "-H"}) {
        bbs_tree t;
        const tree_snapshot before = take_snapshot(t.tree.root());
        const program_result result = run_kaldero(t.tree.root(), {"/A", help}, {{"KALDERO_SCREEN_DUMP", "screen.txt"}});
        EXPECT_EQ(result.exit_code, 0) << help;
        EXPECT_EQ(result.out, usage) << help;
        EXPECT_TRUE(changed_between(before, take_snapshot(t.tree.root())).empty()) << help;
    }
}

// --dry-run is /P: the sample tree keeps every byte; only the log and KALDERO.DIF are new.
TEST(FirstDay, DryRunChangesNothing) {
    bbs_tree t;
    ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);
    const tree_snapshot before = take_snapshot(t.tree.root());
    const std::vector<std::string> lines = t.new_log_lines(".", {"--dry-run", "/A"});
    EXPECT_EQ(t.last.exit_code, 0) << joined(lines);
    EXPECT_EQ(changed_between(before, take_snapshot(t.tree.root())), (std::set<std::string>{"KALDERO.DIF", "KALDERO.LOG"}));
    EXPECT_NE(t.tree.read("KALDERO.DIF").find("get_stringx(4,"), std::string::npos);
}

// An empty line of an exclusion list keeps nothing back; a line ending with a blank is used as
// it is, and said once when the list is read.
TEST(FirstDay, ExclusionListsWithEmptyAndBlankEndedLines) {
    bbs_tree t;
    t.tree.write("STR_CHRS.EXC", "\r\n" + t.tree.read("STR_CHRS.EXC"));
    t.tree.write("STR_STRS.EXC", "Y\r\nPress any key \r\n\tTab\t\r\n");
    ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);
    const std::vector<std::string> lines = t.new_log_lines(".", {"/F:NEWUSER"});
    EXPECT_EQ(t.last.exit_code, 0) << joined(lines);
    EXPECT_EQ(lines_starting(lines, {"STR_"}),
              (std::vector<std::string>{"STR_STRS.EXC line 2 ends with a blank.", "STR_STRS.EXC line 3 ends with a blank."}))
        << joined(lines);
    const std::string converted = t.tree.read("SRC/NEWUSER.C");
    EXPECT_EQ(converted.find("Thank you for calling"), std::string::npos) << converted;
    // "Press any key " is no whole text of the source: its literal "Press any key" moves.
    EXPECT_EQ(converted.find("Press any key"), std::string::npos) << converted;
}

}  // namespace
}  // namespace kaldero::testing

namespace kaldero::testing {
namespace {

// Sources whose names differ in case from the pick list's lines are found however many are read
// at once before the conversion (the look-up of each name learns the directory's entries).
TEST(FirstDay, ManyListedSourcesInLowerCaseAreReadBeforeTheRun) {
    bbs_tree t;
    std::string list = t.tree.read("STR_FILE.LST");
    for (int i = 0; i < 120; ++i) {
        const std::string name = "q" + std::to_string(i) + ".c";
        t.tree.write("SRC/" + name, "void m(void)\r\n{\r\n  outstr(get_stringx(4,1));\r\n  pl(\"Text number " +
                                       std::to_string(i) + "\");\r\n}\r\n");
        list += "Q" + std::to_string(i) + ".C\r\n";
    }
    t.tree.write("STR_FILE.LST", list);
    ASSERT_EQ(t.run(".", {"/I"}).exit_code, 0);
    const std::vector<std::string> lines = t.new_log_lines(".", {"/A"});
    EXPECT_EQ(t.last.exit_code, 0) << joined(lines);
    EXPECT_EQ(lines_starting(lines, {"Finished processing Q"}).size(), 120u) << joined(lines);
}

}  // namespace
}  // namespace kaldero::testing
