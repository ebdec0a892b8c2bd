// The order of a run, in process: which steps each kind of run takes and where it ends.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "tests/driver/driver_fixture.h"
#ifndef _WIN32
#include "tests/platform/terminal_harness.h"
#endif
#include "tests/support/host.h"

namespace kaldero::testing {
namespace {

const char* const bbsutl_ok = "  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n";

class RunSequence : public driver_test {
protected:
    RunSequence() {
        tree.write("KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
        tree.write("gfiles/MODS.STR", "live");
        tree.write("STR_FILE.LST", "");
        std::filesystem::create_directory(tree.path("src"));
    }
    ~RunSequence() override {
        default_stop_signals();
    }

    // The run's screen goes with the run: its end leaves it in SCREEN.TXT.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "kaldero");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        testing::set_env("KALDERO_SCREEN_DUMP", "SCREEN.TXT");
        const int code = kaldero_main(static_cast<int>(args.size()), argv.data(), faults);
        testing::set_env("KALDERO_SCREEN_DUMP", std::nullopt);
        return code;
    }

    // The glyph the last run's screen showed at (column, row), as its dump holds it.
    std::string shown_at(int column, int row) {
        const std::string dump = tree.read("SCREEN.TXT");
        std::size_t begin = 0;
        for (int r = 1; r < row && begin != std::string::npos; ++r) {
            begin = dump.find('\n', begin);
            if (begin != std::string::npos) ++begin;
        }
        if (begin == std::string::npos) return {};
        const std::string line = dump.substr(begin, dump.find('\n', begin) - begin);
        std::size_t at = 0;
        for (int c = 1; c < column && at < line.size(); ++c)
            do ++at; while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
        std::size_t end = at + 1;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
        return line.substr(at, end - at);
    }

    bool logged(const std::string& line) {
        const std::vector<std::string> lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(RunSequence, UsageScreenEndsWithCodeTwoBeforeAnythingIsTouched) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/X"}, {"BBS"}, {"/A", "/?"}}) {
        EXPECT_EQ(run(args), 2);
        EXPECT_FALSE(tree.exists("MODS.STR"));
        EXPECT_FALSE(tree.exists("CFILES.DAT"));
    }
    EXPECT_FALSE(logged("Operational Mode: All Files"));
    EXPECT_EQ(shown_at(3, 8), "F");  // "Format: ..." drawn at its place
}

TEST_F(RunSequence, InitializeWritesDatabaseWithoutStagingOrProbe) {
    EXPECT_EQ(run({"/I"}), 0);
    EXPECT_TRUE(tree.exists("CFILES.DAT"));
    EXPECT_FALSE(tree.exists("MODS.STR"));
    EXPECT_TRUE(logged("Operational Mode: Initialize"));
    EXPECT_FALSE(logged("Did not find STR_STRS.EXC."));
}

TEST_F(RunSequence, ReportModeNeitherStagesNorProbesNorWritesDatabase) {
    EXPECT_EQ(run({"/I", "/R"}), 0);
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
    EXPECT_FALSE(tree.exists("MODS.STR"));
    EXPECT_FALSE(logged("Did not find STR_STRS.EXC."));
    EXPECT_TRUE(logged("Operational Mode: Report Mode"));
}

TEST_F(RunSequence, StringFileNumberOutOfRangeEndsBeforeTheCheck) {
    tree.write("src/BBSUTL.C", bbsutl_ok);
    EXPECT_EQ(run({"/A", "/N:7"}), 2);
    EXPECT_TRUE(logged("ERROR! String file number 7 is not 0 to 6."));
    EXPECT_FALSE(logged("BBSUTL.C: set_strings_fn(7,languagedir,\"MODS.STR\",0; not found."));
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
}

TEST_F(RunSequence, ConvertingRunStagesAndProbesBeforeTheCheck) {
    tree.write("STR_CHRS.EXC", "x\r\n");
    EXPECT_EQ(run({"/A"}), 2);
    EXPECT_EQ(tree.read("MODS.STR"), "live");
    EXPECT_TRUE(logged("Did not find STR_STRS.EXC."));
    EXPECT_FALSE(logged("Did not find STR_CHRS.EXC."));
    EXPECT_TRUE(logged("Did not find STR_FUNC.EXC."));
    EXPECT_TRUE(logged("ERROR! Could not open SRC\\BBSUTL.C file: No such file or directory."));
    EXPECT_FALSE(tree.exists("CFILES.DAT"));

    // The lists the probe hands on: the one that is there, as read, and none for the others.
    exclusion_lists lists;
    ASSERT_TRUE(probe_exclusions(this_run.log, lists).went_through());
    EXPECT_FALSE(lists.texts);
    ASSERT_TRUE(lists.characters);
    EXPECT_EQ(lists.characters->lines(false), std::vector<std::string>{"x"});
    EXPECT_FALSE(lists.functions);
}

TEST_F(RunSequence, MissingDatabaseIsCreatedWithCodeOne) {
    tree.write("src/BBSUTL.C", bbsutl_ok);
    EXPECT_EQ(run({"/A"}), 1);
    EXPECT_TRUE(tree.exists("CFILES.DAT"));
    EXPECT_TRUE(logged("GFILES\\MODS.STR is copied to the current directory."));
    EXPECT_TRUE(logged("Operational Mode: All Files"));
}

// A run with nothing to work on (no /A, /F, /F:NAME or /I) shows the usage screen and stages
// nothing, also after a run that left a working copy to back up.
TEST_F(RunSequence, NoModeSwitchShowsTheUsageScreenAndTouchesNothing) {
    platform::set_fake_clock(9 * 3600 + 5 * 60 + 7.5);
    tree.write("src/BBSUTL.C", bbsutl_ok);
    EXPECT_EQ(run({"/A"}), 1);  // fetches the string file and makes a database to read
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/U"}, {"/R"}, {"/C", "/P"}}) {
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(shown_at(3, 8), "F");
    }
    EXPECT_FALSE(logged("Operational Mode: "));
    EXPECT_FALSE(tree.exists("KD_0905.STR"));
    EXPECT_FALSE(logged("Could not open  file."));
}

// No memory in the middle of a run (a read that throws, as an allocation in it could): the run
// still ends through the one end, in the log and with exit code 2, whichever read it is; the
// database stays, no work file is left and each source is the one it was or its conversion.
TEST_F(RunSequence, AnExceptionEndsTheRunTheOneWayWithCodeTwo) {
    tree.write("src/BBSUTL.C", bbsutl_ok);
    tree.write("STR_FILE.LST", "BBSUTL.C\r\nONE.C\r\n");
    const std::string source = "  pl(\"Hello there\");\r\n  pl(\"Goodbye now\");\r\n";
    tree.write("src/ONE.C", source);
    ASSERT_EQ(run({"/I"}), 0);
    const std::string database = tree.read("CFILES.DAT");
    const auto no_memory = [](long nth) {
        return fault_plan{.op = file_op::read, .nth = nth, .how = failure::out_of_memory};
    };

    long nth = 1;
    for (;; ++nth) {
        SCOPED_TRACE("read " + std::to_string(nth));
        tree.write("src/ONE.C", source);
        std::filesystem::remove(tree.path("MODS.STR"));
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        faults.arm(no_memory(nth));
        const int code = run({"/A"});
        if (!faults.fired()) {
            EXPECT_EQ(code, 0);
            break;
        }
        EXPECT_EQ(code, 2);
        const std::vector<std::string> lines = log_lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR! Internal error: std::bad_alloc."), 1);
        EXPECT_EQ(lines[lines.size() - 2].rfind("Time to run: ", 0), 0u);
        EXPECT_EQ(lines.back(), std::string(74, '='));
        EXPECT_EQ(tree.read("CFILES.DAT"), database);
        EXPECT_FALSE(tree.exists("src/ONE.TMP"));
        const std::string now = tree.read("src/ONE.C");
        EXPECT_TRUE(now == source || now.find("get_stringx(4,") != std::string::npos) << now;
    }
    EXPECT_GT(nth, 3);

#ifndef _WIN32  // on a pseudo-terminal, which only POSIX has
    // On a terminal it is given back as at any end.
    const auto on_terminal = run_on_terminal({}, [&] {
        platform::terminal::reset_for_tests();
        faults.arm(no_memory(nth - 1));
        return run({"/A"});
    });
    EXPECT_EQ(on_terminal.exit_code, 2);
    EXPECT_TRUE(on_terminal.drawn.ends_with("\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[25;1H\n"));
#endif
}

}  // namespace
}  // namespace kaldero::testing
