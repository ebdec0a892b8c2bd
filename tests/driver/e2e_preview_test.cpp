// /P on copies of the sample BBS tree: the run changes nothing, and KALDERO.DIF, applied with
// patch, gives what the real run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/host.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// Paths from the root of the tree, spelled as on disk, because they also serve as keys into the
// snapshot map. The first test expects the patch to change each of them.
constexpr const char* sources[] = {"SRC/BBSUTL.C", "SRC/MSGBASE.C", "SRC/NEWUSER.C",
                                   "SRC/SYSOPF.C", "SRC/chat.c"};

// Every file of the tree but the two a preview writes.
std::map<std::string, std::string> tree_files(const fs::path& root) {
    // The map goes from path to content, so comparing two of them finds added, removed and changed
    // files at once. The screen dump is dropped too, since run() has the program write it into the
    // tree.
    std::map<std::string, std::string> files = take_snapshot(root).files;
    files.erase("KALDERO.LOG");
    files.erase("KALDERO.DIF");
    files.erase("screen.txt");
    return files;
}

// The first line of a converted file is a header with the time of the run, which differs between
// two runs. A text without a line end comes back whole, as npos + 1 is 0.
std::string without_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        // The private directories go here, so that the test sees every one of them.
        fs::create_directory(scratch.path("tmp"));
        for (const temp_tree* t : {&tree, &real}) {
            copy_directory(fs::path(KALDERO_SOURCE_DIR) / "sample", t->root());
            EXPECT_EQ(run_kaldero(t->root(), {"/I"}).exit_code, 0);
        }
    }

    program_result run(const temp_tree& t, const std::vector<std::string>& args) {
        // The private directories are made where TMPDIR says (TMP on Windows).
        const std::string temporary = scratch.path("tmp").string();
        return run_kaldero(t.root(), args, {{"TMPDIR", temporary}, {"TMP", temporary}, {"TEMP", temporary},
                                            {"KALDERO_SCREEN_DUMP", t.path("screen.txt").string()}});
    }

    // An empty result means that the runs so far have removed all their temporary directories.
    std::vector<std::string> private_directories_left() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(scratch.path("tmp")))
            left.push_back(entry.path().filename().string());
        return left;
    }

    // The log lines of the last run, without those that differ between a preview and the real
    // run by design (its first and last message, the time it took).
    // A run that stops early has fewer than `at_least`.
    static std::vector<std::string> run_messages(const temp_tree& t, std::size_t at_least = 6) {
        std::vector<std::string> lines = split_lines(t.read("KALDERO.LOG"));
        // Each run ends with a line of equals signs; the last run is behind the one before.
        std::size_t start = lines.size() - 1;
        while (start > 0 && lines[start - 1].rfind("=====", 0) != 0) --start;
        std::vector<std::string> kept;
        for (std::size_t i = start; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("Preview", 0) == 0 || line.rfind("Time to run:", 0) == 0 ||
                line.rfind("Your files have changed", 0) == 0 ||
                line.find("so the changes will take affect.") != std::string::npos)
                continue;
            // The backup's name holds the minute of the run.
            kept.push_back(replace_matches(line, "KD_####", "KD_hhmm"));
        }
        EXPECT_GE(kept.size(), at_least);
        return kept;
    }

    temp_tree scratch;
    temp_tree tree;  // previewed
    temp_tree real;  // converted for real
};

// The diff names files without a directory and -p0 takes names as they stand, so `dir` must be the
// source directory. The result is the raw status of std::system, of which 0 means that every hunk
// went in.
int apply_patch(const fs::path& dir, const fs::path& patch_file) {
    // The shell opens the patch file after the cd, so its path has to be absolute. The option
    // keeps patch from leaving .orig files beside the sources when a hunk does not match exactly.
    const std::string command = "cd '" + dir.string() + "' && patch -p0 -s --no-backup-if-mismatch < '" +
                                patch_file.string() + "'";
    return std::system(command.c_str());
}

TEST_F(Preview, AllFilesChangesNothingAndPatchGivesTheRealRun) {
    const auto before = tree_files(tree.root());
    const std::size_t log_before = tree.read("KALDERO.LOG").size();
    const program_result previewed = run(tree, {"/P", "/A"});
    const program_result converted = run(real, {"/A"});
    EXPECT_EQ(previewed.exit_code, converted.exit_code);
    EXPECT_EQ(previewed.exit_code, 0) << previewed.out;

    EXPECT_EQ(tree_files(tree.root()), before) << "no source, backup, string file or CFILES.DAT";
    EXPECT_EQ(private_directories_left(), std::vector<std::string>{});

    const std::string log = tree.read("KALDERO.LOG").substr(log_before);
    EXPECT_EQ(log.find("Preview: nothing will be changed.\r\n"), 0u) << log;
    EXPECT_NE(log.find("Preview only: nothing was changed. KALDERO.DIF holds the changes.\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Your files have changed"), std::string::npos);
    EXPECT_EQ(run_messages(tree), run_messages(real)) << "the same messages as the real run";

    // The sources the patch gives are those of the real run, but for the header's time.
    const std::string report = tree.read("KALDERO.DIF");
    KALDERO_NEEDS_POSIX("patch and the shell of the build machine");
    ASSERT_EQ(apply_patch(tree.path("SRC"), tree.path("KALDERO.DIF")), 0) << report;
    for (const char* name : sources) {
        SCOPED_TRACE(name);
        const std::string patched = tree.read(name);
        const std::string written = real.read(name);
        EXPECT_NE(patched, before.at(name));
        EXPECT_EQ(without_first_line(patched), without_first_line(written));
        EXPECT_TRUE(matches(split_lines(patched)[0], "/*** Compiled by KALDERO v% on % ***/"));
    }
    EXPECT_NE(report.find("--- chat.c\n+++ chat.c\n"), std::string::npos) << "the name as it is on disk";

    // Each record listed holds that text in the real run's string file, and no other was
    // written.
    const std::vector<std::string> records = string_file_records(real.read("MODS.STR"));
    const std::vector<std::string> staged = string_file_records(tree.read("GFILES/MODS.STR"));
    int listed_count = 0;
    for (const std::string& line : split_lines(report.substr(report.find("Records written to MODS.STR:\n")))) {
        // + record M: "text"
        if (!matches(line, "+ record @: \"%\"")) continue;
        ++listed_count;
        const std::size_t colon = line.find(':');
        const std::size_t record = std::stoul(line.substr(9, colon - 9));
        ASSERT_LE(record, records.size());
        EXPECT_EQ(records[record - 1], line.substr(colon + 3, line.size() - colon - 4)) << line;
        EXPECT_TRUE(record > staged.size() || staged[record - 1].empty()) << line;
    }
    int written_count = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (i >= staged.size() ? !records[i].empty() : records[i] != staged[i]) ++written_count;
    EXPECT_GT(listed_count, 0);
    EXPECT_EQ(listed_count, written_count);

    // The kept literals with their reasons, as the log has them.
    EXPECT_NE(report.find("Literals kept in the sources:\nMSGBASE.C line 3, kept (directive): \"The message base, version 2\"\n"),
              std::string::npos) << report;
    EXPECT_NE(real.read("KALDERO.LOG").find("Kept (directive) \"The message base, version 2\""), std::string::npos);

    auto dump = parse_screen_dump(tree.read("screen.txt"));
    ASSERT_TRUE(dump.valid);
    EXPECT_EQ(dump.text_at(45, 8, 30), "Operational Mode: All Files   ");
}

// /F without a name takes the files edited since their recorded date. The snapshot is taken after
// the edit, so the edited source itself must also survive both previews.
TEST_F(Preview, EditedFilesPreviewOnlyTheEditedFileAndRecordNoDate) {
    // The text is a new one, so it has to turn up in the report as a record to be written.
    const std::string edited = tree.read("SRC/SYSOPF.C") + "void added(void) { pl(\"A brand new text\"); }\n";
    tree.write("SRC/SYSOPF.C", edited);
    // An hour ahead puts the date clearly after the one /I recorded in the set-up, however coarse
    // the stored time is.
    fs::last_write_time(tree.path("SRC/SYSOPF.C"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    const auto before = tree_files(tree.root());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const program_result result = run(tree, {"/P", "/F"});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        EXPECT_EQ(tree_files(tree.root()), before);
        // The date of the edit is not recorded, so the next preview finds the same edit.
        const std::string report = tree.read("KALDERO.DIF");
        EXPECT_NE(report.find("--- SYSOPF.C\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\"A brand new text\"\n"), std::string::npos) << report;
        int files = 0;
        // The comparison adds 1 for each line that opens a file's diff and 0 for others, so the
        // sum is the number of files in the report.
        for (const std::string& line : split_lines(report)) files += line.rfind("--- ", 0) == 0;
        EXPECT_EQ(files, 1) << report;
    }
}

TEST_F(Preview, SingleFileWithEveryOptionSwitch) {
    const auto before = tree_files(tree.root());
    const program_result previewed = run(tree, {"/P", "/F:NEWUSER", "/U", "/C", "/S:5", "/M:MODS", "/N:4"});
    const program_result converted = run(real, {"/F:NEWUSER", "/U", "/C", "/S:5", "/M:MODS", "/N:4"});
    EXPECT_EQ(previewed.exit_code, converted.exit_code);
    EXPECT_EQ(tree_files(tree.root()), before);
    KALDERO_NEEDS_POSIX("patch and the shell of the build machine");
    ASSERT_EQ(apply_patch(tree.path("SRC"), tree.path("KALDERO.DIF")), 0);
    EXPECT_EQ(without_first_line(tree.read("SRC/NEWUSER.C")), without_first_line(real.read("SRC/NEWUSER.C")));
    EXPECT_EQ(run_messages(tree), run_messages(real));
}

TEST_F(Preview, LaterRunCopiesTheWorkingStringFileAndMakesNoBackup) {
    // A converted file and a working string file, in both trees alike.
    for (temp_tree* t : {&tree, &real}) ASSERT_EQ(run(*t, {"/F:NEWUSER"}).exit_code, 0);
    real.write("SRC/NEWUSER.C", tree.read("SRC/NEWUSER.C"));
    real.write("MODS.STR", tree.read("MODS.STR"));
    const auto before = tree_files(tree.root());

    const program_result previewed = run(tree, {"/P", "/A"});
    const program_result converted = run(real, {"/A"});
    EXPECT_EQ(previewed.exit_code, converted.exit_code);
    EXPECT_EQ(tree_files(tree.root()), before) << "no KD_hhmm.STR, the working string file as it was";
    const std::vector<std::string> messages = run_messages(tree);
    EXPECT_EQ(messages, run_messages(real));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "MODS.STR is backed up to KD_hhmm.STR."), messages.end());

    KALDERO_NEEDS_POSIX("patch and the shell of the build machine");
    ASSERT_EQ(apply_patch(tree.path("SRC"), tree.path("KALDERO.DIF")), 0);
    for (const char* name : sources) EXPECT_EQ(without_first_line(tree.read(name)), without_first_line(real.read(name))) << name;
    // The records follow those the first run wrote.
    const std::size_t first_run_records = string_file_records(before.at("MODS.STR")).size();
    const std::string report = tree.read("KALDERO.DIF");
    EXPECT_NE(report.find("+ record " + std::to_string(first_run_records + 1) + ": "), std::string::npos) << report;
}

TEST_F(Preview, ErrorRunKeepsItsExitCodeAndChangesNothing) {
    // BBSUTL.C without the statement that opens the string file: the run refuses to convert.
    tree.write("SRC/BBSUTL.C", "void nothing(void) { pl(\"Hello there\"); }\n");
    // The real tree gets the same broken file, so that the preview's exit code can be compared
    // with that of a real run that fails for the same reason.
    real.write("SRC/BBSUTL.C", "void nothing(void) { pl(\"Hello there\"); }\n");
    const auto before = tree_files(tree.root());
    const program_result previewed = run(tree, {"/P", "/A"});
    EXPECT_EQ(previewed.exit_code, run(real, {"/A"}).exit_code);
    EXPECT_EQ(previewed.exit_code, 2);
    EXPECT_EQ(tree_files(tree.root()), before);
    // The temporary directory has to go on the error path too, not just after a successful
    // preview.
    EXPECT_EQ(private_directories_left(), std::vector<std::string>{});
    EXPECT_NE(tree.read("KALDERO.LOG").find("Preview only: nothing was changed."), std::string::npos);
}

// A directory where the run must make or replace a file: the preview asks the tree itself, and
// fails as the real run fails, with the same messages and exit code.
struct obstacle {
    const char* directory;  // made in both trees before the run
    const char* error;      // the start of the error the real run logs
};

class PreviewObstacle : public Preview, public ::testing::WithParamInterface<obstacle> {};

TEST_P(PreviewObstacle, FailsWhereTheRealRunFails) {
    for (const temp_tree* t : {&tree, &real}) fs::create_directory(t->path(GetParam().directory));
    const auto before = tree_files(tree.root());
    const program_result previewed = run(tree, {"/P", "/F:NEWUSER"});
    const program_result converted = run(real, {"/F:NEWUSER"});
    EXPECT_EQ(converted.exit_code, 2) << converted.out;
    EXPECT_EQ(previewed.exit_code, 2) << previewed.out;
    const std::vector<std::string> messages = run_messages(tree, 2);
    EXPECT_EQ(messages, run_messages(real, 2));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& line) {
        return line.rfind(GetParam().error, 0) == 0;
    })) << previewed.out;
    EXPECT_EQ(tree_files(tree.root()), before);
    EXPECT_EQ(private_directories_left(), std::vector<std::string>{});
    // The message window shows the error in red.
    const screen_dump dump = parse_screen_dump(tree.read("screen.txt"));
    ASSERT_TRUE(dump.valid);
    int error_row = 0;
    for (int row = 15; row <= 22; ++row)
        if (dump.text_at(3, row, 75).rfind(GetParam().error, 0) == 0) error_row = row;
    ASSERT_NE(error_row, 0) << dump.row_text(22);
    EXPECT_EQ(dump.attribute_at(3, error_row), 0x04);
}

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewObstacle,
    ::testing::Values(obstacle{"SRC/NEWUSER.ORG", "ERROR! Could not create SRC\\NEWUSER.ORG file"},
                      // Nothing at a work name is the run's to remove but its own leftovers.
                      obstacle{"SRC/NEWUSER.TMP", "ERROR! SRC\\NEWUSER.TMP is in the way; move it and run again."},
                      obstacle{"MODS.TMP", "ERROR! MODS.TMP is in the way; move it and run again."},
                      obstacle{"CFILES.TMP", "ERROR! CFILES.TMP is in the way; move it and run again."}),
    [](const auto& info) {
        std::string name = info.param.directory;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(Preview, WithoutAConvertingRunShowsTheUsage) {
    // /P needs a run that converts: a report, a re-initialisation or an option alone does not
    // count. The fourth row shows that /I rules out a preview even when /A comes first.
    const std::vector<std::vector<std::string>> cases = {
        {"/P"}, {"/P", "/R", "/A"}, {"/P", "/I"}, {"/A", "/P", "/I"}, {"/P", "/U"}};
    const auto before = tree_files(tree.root());
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
        const program_result result = run(tree, args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.out.find("/P Preview the changes only.\n"), std::string::npos) << result.out;
        // The tree has had no preview before, so a KALDERO.DIF found here could come only from one
        // of these runs.
        EXPECT_FALSE(tree.exists("KALDERO.DIF"));
        EXPECT_EQ(result.out.find("Preview only"), std::string::npos) << "no preview began";
        EXPECT_EQ(result.out.find("Preview: "), std::string::npos);
        EXPECT_EQ(tree_files(tree.root()), before);
    }
}

TEST_F(Preview, RemovesDirectoriesThatKilledPreviewsLeft) {
    // A process id that is not running: a child that has ended and been waited for.
    child_process child(KALDERO_BINARY, {"/?"}, {});
    ASSERT_TRUE(child.started());
    const int gone = child.pid();
    child.wait();
    const fs::path stale = scratch.path("tmp/kaldero-preview-" + std::to_string(gone) + "-abcdef");
    const fs::path alive = scratch.path("tmp/kaldero-preview-" + std::to_string(this_process_id()) + "-abcdef");
    for (const fs::path& dir : {stale, alive}) {
        fs::create_directory(dir);
        write_file(dir / "1", "copy");
    }
    EXPECT_EQ(run(tree, {"/P", "/A"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(alive / "1")) << "a running preview's directory stays";
}

}  // namespace
}  // namespace kaldero::testing
