// Whole runs that must not report success for work they did not do, nor put the live string
// file or the BBS tree at risk: each row gives a tree, a run, the lines it logs (in order), its
// exit code and exactly which files it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

const std::string live_path = "GFILES/MODS.STR";

// A string file with records of two bytes, each holding "x".
// Records of 40 bytes: long enough for the sample's texts, which would otherwise stay as too long.
std::string full_strfile(int records) {
    std::string bytes("\xFF\xFF\x28", 3);
    std::string record("x");
    record.resize(40, '\0');
    for (int i = 0; i < records; ++i) bytes += record;
    return bytes;
}

// A copy of the sample tree, and the runs made on it.
class tree_copy {
public:
    tree_copy() {
        copy_directory(fs::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
        // Dated a day back, so that a conversion always gives its file a date of its own.
        const auto yesterday = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
            if (entry.is_regular_file()) fs::last_write_time(entry.path(), yesterday);
    }
    program_result run(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}) const {
        return run_kaldero(tree.root(), args, env);
    }
    void initialise() const { ASSERT_EQ(run({"/I"}).exit_code, 0); }
    void configure(const std::string& gfiles, const std::string& source) const {
        tree.write("KALDERO.CFG", gfiles + "\r\n" + source + "\r\n");
    }
    std::vector<std::string> log_lines() const {
        return tree.exists("KALDERO.LOG") ? split_crlf_lines(tree.read("KALDERO.LOG"))
                                          : std::vector<std::string>{};
    }

    temp_tree tree;
};

// The files a run added, removed or changed, the log left out; a backup's clock name as KD_hhmm.
std::set<std::string> changed_files(const tree_snapshot& before, const tree_snapshot& after) {
    std::set<std::string> names = changed_between(before, after);
    names.erase("KALDERO.LOG");
    std::set<std::string> shown;
    for (const std::string& name : names)
        shown.insert(matches(name, "KD_####.STR") ? "KD_hhmm.STR" : name);
    return shown;
}

// True when `wanted` appear in `lines` in this order (other lines may stand between them).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    auto at = lines.begin();
    for (const std::string& line : wanted) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct honest_case {
    const char* name;
    std::function<void(const tree_copy&)> prepare;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::vector<std::string> logged;      // in this order
    std::vector<std::string> not_logged;  // parts of lines no line may hold
    std::set<std::string> changed;        // every file the run adds, removes or changes
    std::function<void(const tree_copy&, const program_result&)> also = nullptr;
};

const std::map<std::string, std::string> no_drive_q = {{"KALDERO_DRIVE_Q", ""}};
const std::vector<std::string> claims = {"Creating", "copied", "backed up", "NEW CFILES.DAT",
                                         "Re-Creating"};

void initialise(const tree_copy& t) { t.initialise(); }
void nothing(const tree_copy&) {}
void without_live_file(const tree_copy& t) {
    t.initialise();
    fs::remove(t.tree.path(live_path));
}
void source_dir_missing(const tree_copy& t) { t.configure("GFILES\\", "SRX\\"); }
void without_declaration(const tree_copy& t) {
    t.initialise();
    fs::remove(t.tree.path("SRC/VARS.H"));
}
const std::string no_declaration =
    "No declaration of get_stringx found in SRC\\; declare char *get_stringx(int,int); in a header every "
    "converted file includes.";
// An initialised tree whose working string file holds `records` records.
std::function<void(const tree_copy&)> working_strfile_of(int records) {
    return [records](const tree_copy& t) {
        t.initialise();
        t.tree.write("MODS.STR", full_strfile(records));
    };
}

const honest_case honest_cases[] = {
    // A report reads a string file where it is and makes none.
    {"report_reads_the_live_file_in_place", initialise, {"/R", "/A"}, {}, 0,
     {"Reporting on GFILES\\MODS.STR."}, claims, {}},
    {"report_without_any_string_file", without_live_file, {"/R", "/A"}, {}, 0,
     {"GFILES\\MODS.STR not found, the report reads it as empty."}, claims, {}},
    {"report_reads_the_working_copy",
     [](const tree_copy& t) {
         t.initialise();
         t.tree.write("MODS.STR", full_strfile(3));
     },
     {"/R", "/A"}, {}, 0, {}, {"Reporting on", "backed up"}, {}},
    {"report_on_a_live_file_without_header",
     [](const tree_copy& t) {
         t.initialise();
         t.tree.write(live_path, "\xFF\xFF");
     },
     {"/R", "/A"}, {}, 2, {"ERROR! GFILES\\MODS.STR has no usable header."}, {"Could not open"}, {}},
    {"report_without_database", nothing, {"/R", "/A"}, {}, 1,
     {"No CFILES.DAT file found.", "Please run KALDERO /A."}, claims, {}},
    {"report_with_reinitialise", nothing, {"/R", "/I"}, {}, 0, {}, claims, {}},

    // The string file of a converting run.
    {"gfiles_directory_missing",
     [](const tree_copy& t) {
         t.initialise();
         t.configure("GFILEZ\\", "SRC\\");
     },
     {"/A"}, {}, 2, {"ERROR! Could not find directory GFILEZ\\."}, {"new string file", "copied"}, {}},
    {"gfiles_on_an_unmapped_drive",
     [](const tree_copy& t) {
         t.initialise();
         t.configure("Q:\\WWIV\\GFILES\\", "SRC\\");
     },
     {"/A"}, no_drive_q, 2,
     {"ERROR! Could not find directory Q:\\WWIV\\GFILES\\.",
      "Set KALDERO_DRIVE_Q to the directory of drive Q:."},
     {"copied"}, {}},
    {"first_conversion_without_a_live_file", without_live_file, {"/F:NEWUSER"}, {}, 0,
     {"GFILES\\MODS.STR not found, a new string file is made here.", "Finished processing NEWUSER.C."},
     {"copied", "No declaration"}, {"CFILES.DAT", "MODS.STR", "SRC/NEWUSER.C", "SRC/NEWUSER.ORG"},
     [](const tree_copy& t, const program_result&) {
         EXPECT_EQ(t.tree.read("MODS.STR").substr(0, 3), "\xFF\xFF\x64");
         // The header's date has a two-digit year in every century.
         EXPECT_TRUE(starts_with_match(t.tree.read("SRC/NEWUSER.C"), "/*** Compiled by KALDERO v5.15b on ##/##/## "));
     }},
    {"live_file_without_usable_header",
     [](const tree_copy& t) {
         t.initialise();
         t.tree.write(live_path, "\xFF\xFF");
     },
     {"/F:NEWUSER"}, {}, 2,
     {"GFILES\\MODS.STR is copied to the current directory.", "ERROR! MODS.STR has no usable header."},
     {"Could not open"}, {"MODS.STR"}},
    {"string_file_full", working_strfile_of(32767), {"/F:NEWUSER"}, {}, 2,
     {"ERROR! MODS.STR is full: 32767 records."}, {"@32768", "@-"}, {"KD_hhmm.STR"}},
    {"string_file_over_32767_records", working_strfile_of(32768), {"/F:NEWUSER"}, {}, 2,
     {"ERROR! MODS.STR holds more than 32767 records."}, {"Add @", "Ins @"}, {"KD_hhmm.STR"}},

    // The source directory, checked before anything is written.
    {"source_missing_initialise", source_dir_missing, {"/I"}, {}, 2,
     {"ERROR! Could not find directory SRX\\."}, claims, {}},
    {"source_missing_first_run", source_dir_missing, {"/A"}, {}, 2,
     {"ERROR! Could not find directory SRX\\."}, claims, {}},
    {"source_missing_report", source_dir_missing, {"/R", "/A"}, {}, 2,
     {"ERROR! Could not find directory SRX\\."}, claims, {}},
    {"source_missing_single_file",
     [](const tree_copy& t) {
         t.initialise();
         source_dir_missing(t);
     },
     {"/F:NEWUSER"}, {}, 2, {"ERROR! Could not find directory SRX\\."}, claims, {}},
    // (Q:, which neither host has: on Windows C: is a drive of its own.)
    {"source_on_an_unmapped_drive", [](const tree_copy& t) { t.configure("GFILES\\", "Q:\\TC\\"); },
     {"/I"}, no_drive_q, 2,
     {"ERROR! Could not find directory Q:\\TC\\.", "Set KALDERO_DRIVE_Q to the directory of drive Q:."},
     claims, {}},
    {"source_on_a_mapped_drive_missing", [](const tree_copy& t) { t.configure("GFILES\\", "C:\\TC\\"); },
     {"/I"}, {{"KALDERO_DRIVE_C", "."}}, 2, {"ERROR! Could not find directory C:\\TC\\."},
     {"KALDERO_DRIVE_C"}, {}},
    {"source_on_a_mapped_drive", [](const tree_copy& t) { t.configure("GFILES\\", "C:\\SRC\\"); },
     {"/I"}, {{"KALDERO_DRIVE_C", "."}}, 0, {"Re-Creating Database File....."},
     {"Could not find"}, {"CFILES.DAT"}},

    // The database.
    {"listed_file_missing",
     [](const tree_copy& t) { t.tree.write("STR_FILE.LST", t.tree.read("STR_FILE.LST") + "GONE.C\r\n"); },
     {"/I"}, {}, 0, {"Writing Database...", "SRC\\GONE.C not found, left out of CFILES.DAT."}, {},
     {"CFILES.DAT"},
     [](const tree_copy& t, const program_result&) {
         EXPECT_EQ(t.tree.read("CFILES.DAT").find("GONE.C"), std::string::npos);
     }},

    // What the BBS needs: the declaration of the reader, the statement, separators in KALDERO.CFG.
    {"tree_without_a_declaration_of_the_reader", without_declaration, {"/F:NEWUSER"}, {}, 0,
     {"Finished processing NEWUSER.C.", "Writing Database...", no_declaration}, {},
     {"CFILES.DAT", "MODS.STR", "SRC/NEWUSER.C", "SRC/NEWUSER.ORG"}},
    {"a_macro_is_no_declaration",
     [](const tree_copy& t) {
         t.initialise();
         t.tree.write("SRC/VARS.H", "#define get_stringx(a,b) \"\"\r\n");
     },
     {"/F:NEWUSER"}, {}, 0, {"Writing Database...", no_declaration}, {},
     {"CFILES.DAT", "MODS.STR", "SRC/NEWUSER.C", "SRC/NEWUSER.ORG"}},
    {"nothing_converted_nothing_said_of_the_declaration", without_declaration, {"/F"}, {}, 0,
     {"Writing Database..."}, {"No declaration"}, {"MODS.STR"}},
    {"bbsutl_without_the_statement",
     [](const tree_copy& t) {
         t.initialise();
         t.tree.write("SRC/BBSUTL.C", "void init_strings(void)\r\n{\r\n}\r\n");
     },
     {"/F:NEWUSER"}, {}, 2,
     {"BBSUTL.C: set_strings_fn(4,languagedir,\"MODS.STR\",0; not found.",
      "Read: SRC\\BBSUTL.C. The BBS needs the string-file reader (get_stringx) and this statement; see "
      "\"What the BBS needs\" in the manual."},
     {"Processing"}, {"MODS.STR"}},
    {"source_directory_without_its_separator",
     [](const tree_copy& t) {
         t.initialise();
         t.configure("GFILES\\", "SRC");
     },
     {"/R", "/A"}, {}, 2,
     {"KALDERO.CFG line 2 does not end with a backslash or a slash; file names are put right behind it.",
      "ERROR! Could not open SRCBBSUTL.C file: No such file or directory."},
     {"KALDERO.CFG line 1"}, {}},

    // The log and the single-file name.
    {"log_cannot_be_written",
     [](const tree_copy& t) { fs::create_directory(t.tree.path("KALDERO.LOG")); },
     {"/I"}, {}, 0, {}, {}, {"CFILES.DAT"},
     [](const tree_copy&, const program_result& r) {
         EXPECT_EQ(r.err, "kaldero: cannot write KALDERO.LOG: Is a directory\n");
     }},
    {"single_file_in_a_directory_with_dot_c",
     [](const tree_copy& t) {
         fs::rename(t.tree.path("SRC"), t.tree.path("TC.CUR"));
         t.configure("GFILES\\", "TC.CUR\\");
         t.initialise();
     },
     {"/F:NEWUSER"}, {}, 0, {"Finished processing NEWUSER.C."}, {"Could not open"},
     {"CFILES.DAT", "MODS.STR", "TC.CUR/NEWUSER.C", "TC.CUR/NEWUSER.ORG"}},
};

void PrintTo(const honest_case& c, std::ostream* out) { *out << c.name; }

class HonestRun : public ::testing::TestWithParam<honest_case> {};

TEST_P(HonestRun, LogsExitCodeAndDisk) {
    const honest_case& c = GetParam();
    tree_copy t;
    c.prepare(t);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::size_t old_lines = t.log_lines().size();
    const tree_snapshot before = take_snapshot(t.tree.root());

    const program_result result = t.run(c.args, c.env);
    std::vector<std::string> lines = t.log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(old_lines, lines.size())));

    EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    EXPECT_TRUE(in_order(lines, c.logged)) << joined(lines);
    for (const std::string& part : c.not_logged)
        for (const std::string& line : lines) EXPECT_EQ(line.find(part), std::string::npos) << line;
    EXPECT_EQ(changed_files(before, take_snapshot(t.tree.root())), c.changed);
    if (auto live = before.files.find(live_path); live != before.files.end()) {
        EXPECT_EQ(t.tree.read(live_path), live->second) << "the live string file changed";
    } else {
        EXPECT_FALSE(t.tree.exists(live_path));
    }
    if (c.also) c.also(t, result);
}

INSTANTIATE_TEST_SUITE_P(Runs, HonestRun, ::testing::ValuesIn(honest_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A source directory the run may not write in: it stops at the first work file and says why,
// with every source as it was.
TEST(HonestSequence, ReadOnlySourceDirectoryIsRefusedWithTheReason) {
    KALDERO_NEEDS_POSIX("permission bits on a directory (a read-only Windows folder still takes new files)");
    tree_copy t;
    t.initialise();
    const fs::path source = t.tree.path("SRC");
    const tree_snapshot before = take_snapshot(t.tree.root());
    fs::permissions(source, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const program_result result = run_kaldero_bound_by_permissions(t.tree.root(), {"/F:NEWUSER"});
    fs::permissions(source, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_EQ(result.exit_code, 2) << result.out;
    const std::vector<std::string> lines = t.log_lines();
    EXPECT_TRUE(in_order(lines, {"ERROR! Could not open SRC\\NEWUSER.TMP file: Permission denied."}))
        << joined(lines);
    EXPECT_EQ(changed_files(before, take_snapshot(t.tree.root())), (std::set<std::string>{"MODS.STR"}));
}

// The sequence that lost records: a report run before the first conversion made an empty working
// string file, which the conversion then filled from record 1 instead of fetching the live one.
TEST(HonestSequence, ReportBeforeTheFirstConversionLeavesTheLiveFileToBeFetched) {
    tree_copy t;
    const std::string live = t.tree.read(live_path);
    ASSERT_GT(string_file_records(live).size(), 2u);

    ASSERT_EQ(t.run({"/I"}).exit_code, 0);
    ASSERT_EQ(t.run({"/R", "/A"}).exit_code, 0);
    EXPECT_FALSE(t.tree.exists("MODS.STR")) << "the report made a string file";

    const tree_snapshot before = take_snapshot(t.tree.root());
    const program_result all = t.run({"/A"});
    EXPECT_EQ(all.exit_code, 0) << all.out;
    const std::vector<std::string> lines = t.log_lines();
    EXPECT_TRUE(in_order(lines, {"GFILES\\MODS.STR is copied to the current directory."})) << joined(lines);

    // The live records keep their numbers and texts (blank ones may be filled), so copying the
    // working file back changes no text a call already names.
    const std::vector<std::string> live_records = string_file_records(live);
    const std::vector<std::string> working = string_file_records(t.tree.read("MODS.STR"));
    ASSERT_GT(working.size(), live_records.size());
    EXPECT_EQ(t.tree.read("MODS.STR").substr(0, 3), live.substr(0, 3));
    for (std::size_t m = 0; m < live_records.size(); ++m) {
        if (live_records[m].empty()) continue;
        EXPECT_EQ(working[m], live_records[m]) << "record " << m + 1;
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Dup @", 0) == 0; }))
        << "texts the live file holds are reused";
    // Every call written names a record of that file holding its literal.
    invariant_options options;
    options.strfile_before_path = live_path;
    for (const std::string& broken : check_invariants(before, t.tree.root(), options)) ADD_FAILURE() << broken;
    EXPECT_NE(t.tree.read("SRC/NEWUSER.C").find("get_stringx(4,"), std::string::npos);
    EXPECT_EQ(t.tree.read(live_path), live);
}

}  // namespace
}  // namespace kaldero::testing
