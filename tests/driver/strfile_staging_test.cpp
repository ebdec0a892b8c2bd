// Staging the string file: fetched the first time, backed up to KD_HHMM.STR on later runs.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/config.h"
#include "driver/run_end.h"
#include "driver/strfile_staging.h"
#include "tests/driver/driver_fixture.h"
#include "tests/support/host.h"

namespace kaldero::testing {
namespace {

// Runs stage_strfile in a temporary tree and checks its step result, the files left behind, the
// log and the screen window. A working copy in the current directory decides the path: without one
// the string file is fetched from GFILES, with one that copy is backed up and kept. The clock
// stands at 09:05, so the backup names are known: KD_0905.STR, then KD_0905A.STR to KD_0905Z.STR.
// The failing cases must end with code 2 and leave no half-made file.
const std::string live_strings = std::string("\xff\xff\x0a", 3) + std::string("Hello\0\0\0\0\0", 10);
// The fixture writes this file as gfiles/MODS.STR, so staging has to find it through the backslash
// and the other case.
const std::string source_path = "GFILES\\MODS.STR";

class StageStrfile : public driver_test {
protected:
    StageStrfile() {
        // 9 hours and 5 minutes give the 0905 in the backup names; the 7 seconds do not show in
        // them.
        platform::set_fake_clock(9 * 3600 + 5 * 60 + 7.0);
        tree.write("gfiles/MODS.STR", live_strings);
        run_settings.gfiles_dir = "GFILES\\";
    }

    // The exit code when staging ends the run, -1 when it returns.
    int stage(const std::string& source) {
        // The exit code is asked for only when the step ended the run, and -1 cannot be mistaken
        // for the 2 the tests expect.
        const step_result staged = stage_strfile(this_run.log, this_run.settings, source);
        return staged.went_through() ? -1 : staged.exit_code();
    }

    std::vector<std::string> files_in_cwd() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tree.root())) {
            // Directories are left out, so gfiles and a directory holding a backup name never
            // appear in the expected lists.
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        }
        // A directory is walked in no fixed order; sorting lets the tests compare whole lists,
        // which also shows up a stray work file.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StageStrfile, FirstRunCopiesLaterRunsBackUp) {
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, source_path).went_through());
    EXPECT_EQ(tree.read("MODS.STR"), live_strings);
    EXPECT_EQ(files_in_cwd(), (std::vector<std::string>{"KALDERO.LOG", "MODS.STR"}));
    EXPECT_EQ(window_lines(),
              (std::vector<std::string>{"GFILES\\MODS.STR is copied to the current directory."}));

    // Differs from the file in GFILES, so the checks below prove that the backup comes from the
    // working copy and that nothing is fetched again over it. The explicit length 10 keeps the
    // five NUL bytes after "Added".
    const std::string after_first_run = live_strings + std::string("Added\0\0\0\0\0", 10);
    tree.write("MODS.STR", after_first_run);
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, source_path).went_through());
    EXPECT_EQ(tree.read("KD_0905.STR"), after_first_run);
    EXPECT_EQ(tree.read("MODS.STR"), after_first_run);
    EXPECT_EQ(window_lines().back(), "MODS.STR is backed up to KD_0905.STR.");
    EXPECT_EQ(this_run.log.screen->window().back().colour, 14);

    // Later runs within the same minute take the next letter; no backup is replaced.
    tree.write("MODS.STR", "newer");
    // KD_0905.STR is taken by now, so this run gets A and the next one B; the differing contents
    // show which run wrote which file.
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, source_path).went_through());
    tree.write("MODS.STR", "newest");
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, source_path).went_through());
    EXPECT_EQ(tree.read("KD_0905.STR"), after_first_run);
    EXPECT_EQ(tree.read("KD_0905A.STR"), "newer");
    EXPECT_EQ(tree.read("KD_0905B.STR"), "newest");
    EXPECT_EQ(window_lines().back(), "MODS.STR is backed up to KD_0905B.STR.");
    EXPECT_EQ(files_in_cwd(), (std::vector<std::string>{"KALDERO.LOG", "KD_0905.STR", "KD_0905A.STR",
                                                        "KD_0905B.STR", "MODS.STR"}));
}

// Whatever holds a name takes it (a directory too); with all 27 names of the minute taken the
// run ends before anything is written.
TEST_F(StageStrfile, NoFreeBackupNameEndsTheRun) {
    tree.write("MODS.STR", "current");
    tree.write("KD_0905.STR", "first");
    // The plain name, 24 letters here and the directory M below take 26 of the 27 names.
    for (char letter = 'A'; letter <= 'Y'; ++letter)
        if (letter != 'M') tree.write(std::string("KD_0905") + letter + ".STR", std::string(1, letter));
    std::filesystem::create_directory(tree.path("KD_0905M.STR"));

    // One name left: Z.
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, source_path).went_through());
    EXPECT_EQ(tree.read("KD_0905Z.STR"), "current");
    EXPECT_EQ(tree.read("KD_0905A.STR"), "A");

    // Taken once Z is used up. The working copy is changed afterwards, but under the same name, so
    // the refused run must leave this list as it is.
    const std::vector<std::string> before = files_in_cwd();
    tree.write("MODS.STR", "changed");
    EXPECT_EQ(stage(source_path), 2);
    EXPECT_EQ(log_lines().back(), "ERROR! No free backup name for MODS.STR.");
    EXPECT_EQ(this_run.log.screen->window().back().colour, 4);
    EXPECT_EQ(files_in_cwd(), before);
    EXPECT_EQ(tree.read("KD_0905.STR"), "first");
    EXPECT_EQ(tree.read("KD_0905Z.STR"), "current");
}

// A string file in neither place: a first conversion goes on with a new file, made later when
// the run opens it; a GFILES directory that is not there ends the run before anything is made.
TEST_F(StageStrfile, StringFileInNeitherPlace) {
    // The kind is what stage() returns, -1 for a run that goes on; the lines are the first ones
    // the log must hold.
    const struct {
        const char* gfiles_dir;
        int kind;
        std::vector<std::string> lines;
    } cases[] = {
        {"GFILES\\", -1, {"GFILES\\MODS.STR not found, a new string file is made here."}},
        {"GFILE\\", 2, {"ERROR! Could not find directory GFILE\\."}},
        {"Q:\\WWIV\\GFILES\\", 2,
         {"ERROR! Could not find directory Q:\\WWIV\\GFILES\\.",
          "Set KALDERO_DRIVE_Q to the directory of drive Q:."}},
    };
    std::filesystem::remove(tree.path("gfiles/MODS.STR"));
    // Without this, a value set on the test machine could map drive Q: and the last case would
    // lose its second line.
    const scoped_env no_drive_q("KALDERO_DRIVE_Q", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gfiles_dir);
        new_log();
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        run_settings.gfiles_dir = c.gfiles_dir;
        EXPECT_EQ(stage(run_settings.gfiles_dir + "MODS.STR"), c.kind);
        // Holds for the case that goes on too: staging announces the new string file but does not
        // create it.
        EXPECT_EQ(files_in_cwd(), std::vector<std::string>{"KALDERO.LOG"});
        std::vector<std::string> staged = log_lines();
        // Cuts off whatever the log holds after the expected lines; a log that is too short still
        // fails the comparison.
        staged.resize(std::min(staged.size(), c.lines.size()));
        EXPECT_EQ(staged, c.lines);
        EXPECT_EQ(this_run.log.screen->window().back().colour, c.kind == 2 ? 4 : 14);
    }
}

// No MYMODS.STR exists in GFILES, and none is needed, since a working copy is only backed up. The
// backup name comes from the time alone, whatever the string file is called.
TEST_F(StageStrfile, FileNamedByMSwitch) {
    run_settings.strfile_name = "MYMODS.STR";
    tree.write("MYMODS.STR", "mine");
    ASSERT_TRUE(stage_strfile(this_run.log, this_run.settings, "GFILES\\MYMODS.STR").went_through());
    EXPECT_EQ(tree.read("KD_0905.STR"), "mine");
}

// Every way the copy can fail, a source that is there but cannot be opened included, ends the
// run and leaves neither a partial destination nor a work file; an older backup of the same
// minute survives whole. The message names the side that failed.
TEST_F(StageStrfile, IncompleteCopyEndsRunAndLeavesNoPartialFile) {
    // Each fault names the operation, which call of it fails and the error it gives; source_side
    // tells whether the message must name the file read or the file written.
    const struct {
        const char* what;
        fault_plan fault;
        bool source_side;
    } cases[] = {
        {"open", {file_op::open, 1, EACCES}, true},
        {"create", {file_op::create, 1, ENOSPC}, false},
        {"short write", {file_op::write, 1, ENOSPC, failure::short_write}, false},
        {"write", {file_op::write, 1, EIO}, false},
        {"read", {file_op::read, 1, EIO}, true},
        {"flush", {file_op::flush, 1, EIO}, false},
        {"close", {file_op::close, 2, EIO}, false},
        {"rename", {file_op::rename, 1, EACCES}, false},
    };
    // The plain copies must come first: the backup pass leaves KD_0905.STR behind, which would
    // break their check that only the log remains.
    for (bool backup : {false, true}) {
        for (const auto& f : cases) {
            SCOPED_TRACE(::testing::Message() << f.what << (backup ? " (backup)" : " (copy)"));
            std::filesystem::remove(tree.path("MODS.STR"));
            std::filesystem::remove(tree.path("KALDERO.LOG"));
            if (backup) {
                tree.write("MODS.STR", "current");
                // Takes the plain name, so the failing backup aims at KD_0905A.STR and this file
                // must come through unchanged.
                tree.write("KD_0905.STR", "older backup");
            }
            faults.arm(f.fault);
            const step_result staged = stage_strfile(this_run.log, this_run.settings, source_path);
            const int kind = staged.went_through() ? -1 : staged.exit_code();
            // Guards against a case that passes without meeting its fault, for example when
            // staging makes fewer calls of that kind than the plan counts.
            EXPECT_TRUE(faults.fired());
            faults.disarm();
            EXPECT_EQ(kind, 2);

            const std::string destination = backup ? "KD_0905A.STR" : "MODS.STR";
            const std::string source = backup ? "MODS.STR" : source_path;
            const std::vector<std::string> lines = log_lines();
            ASSERT_FALSE(lines.empty());
            // The wording of an error differs between platforms, so it is taken from strerror
            // instead of being written out.
            const std::string reason = std::string(": ") + std::strerror(f.fault.error) + ".";
            EXPECT_EQ(lines.front(), f.source_side ? "ERROR! Could not read " + source + " file" + reason
                                                   : "ERROR! Could not create " + destination + " file" + reason);
            if (backup) {
                EXPECT_EQ(tree.read("KD_0905.STR"), "older backup");
                EXPECT_EQ(tree.read("MODS.STR"), "current");
                EXPECT_EQ(files_in_cwd(),
                          (std::vector<std::string>{"KALDERO.LOG", "KD_0905.STR", "MODS.STR"}));
            } else {
                EXPECT_EQ(files_in_cwd(), std::vector<std::string>{"KALDERO.LOG"});
            }
        }
    }
}

}  // namespace
}  // namespace kaldero::testing
