// The check that BBSUTL.C opens the run's string file under the run's number.
#include <string>
#include <vector>

#include "driver/bbsutl_check.h"
#include "driver/run_end.h"
#include "tests/driver/driver_fixture.h"

namespace kaldero::testing {
namespace {

// Adds the source directory and a shortcut for the check to the common driver fixture. Each test
// writes its own BBSUTL.C, or none.
class CheckBbsutl : public driver_test {
protected:
    // The directory is a prefix, so it carries its final separator: "SRC\\" and the file name give
    // the SRC\BBSUTL.C seen in the messages below.
    CheckBbsutl() { run_settings.source_dir = "SRC\\"; }

    // The exit code the run ends with when the check fails (ended as the run sequence ends
    // it), or -1 when it went through.
    int check() {
        // finish_run is called only after a failure and adds its own output, so tests that look at
        // the log or window compare just the first lines.
        const step_result checked = check_bbsutl(this_run.log, this_run.settings);
        return checked.went_through() ? -1 : finish_run(this_run, checked);
    }
};

// The table pins a plain text search: the call with its number and the file name, in matching
// case, must stand in the same piece of a line, where a piece is at most 79 characters. Comments
// are not recognised, so a commented-out statement passes.
TEST_F(CheckBbsutl, WhichLinesSatisfyTheRun) {
    // With 70 blanks in front, the first piece ends after nine characters of the call, at
    // "set_strin". Put between the arguments instead, the blanks push the name to offset 29 + 70 =
    // 99, into the second piece.
    const std::string long_prefix(70, ' ');
    const struct {
        const char* what;
        int number;
        std::string name;
        std::string file;
        // True expects -1 from check(), false expects exit code 2.
        bool found;
    } cases[] = {
        {"default statement", 4, "MODS.STR",
         "void x()\r\n{\r\n  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n}\r\n", true},
        {"name in lower case", 4, "MODS.STR", "  set_strings_fn(4,languagedir,\"mods.str\",0);\r\n",
         false},
        {"number 5 wanted, 4 given", 5, "MODS.STR",
         "  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n", false},
        {"number 5", 5, "MODS.STR", "  set_strings_fn(5,languagedir,\"MODS.STR\",0);\r\n", true},
        {"name in a comment behind", 4, "MODS.STR",
         "  set_strings_fn(4,languagedir,name,0); /* MODS.STR */\r\n", true},
        {"commented-out statement", 4, "MODS.STR",
         "/* set_strings_fn(4,languagedir,\"MODS.STR\",0); */\r\n", true},
        {"statement over two lines", 4, "MODS.STR",
         "  set_strings_fn(4,languagedir,\r\n                 \"MODS.STR\",0);\r\n", false},
        {"statement split at the 79th character", 4, "MODS.STR",
         long_prefix + "set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n", false},
        {"name past the 79th character", 4, "MODS.STR",
         "set_strings_fn(4,languagedir," + long_prefix + "\"MODS.STR\",0);\r\n", false},
        {"long line, both within a later piece", 4, "MODS.STR",
         std::string(79, '/') + "set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n", true},
        {"other string file", 4, "MYMODS.STR",
         "  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n", false},
        {"last line without line end", 4, "MODS.STR",
         "x;\r\nset_strings_fn(4,languagedir,\"MODS.STR\",0);", true},
        {"empty file", 4, "MODS.STR", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_settings.strfile_number = c.number;
        run_settings.strfile_name = c.name;
        // Written in lower case although the settings say SRC\, so the check must find the file
        // whatever the case of its name.
        tree.write("src/bbsutl.c", c.file);
        EXPECT_EQ(check(), c.found ? -1 : 2);
    }
}

TEST_F(CheckBbsutl, AdviceWhenTheStatementIsMissing) {
    // Number and name both differ from the statement in the file, so the messages can only have
    // taken them from the settings.
    run_settings.strfile_number = 5;
    run_settings.strfile_name = "MYMODS.STR";
    run_settings.usage_wanted = 0;
    tree.write("src/BBSUTL.C", "  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n");
    EXPECT_EQ(check(), 2);

    // The last line names the file read and where the manual says what the BBS needs, in the
    // log as in the window.
    const std::string read_line = "Read: SRC\\BBSUTL.C. The BBS needs the string-file reader (get_stringx) and "
                                  "this statement; see \"What the BBS needs\" in the manual.";
    const std::vector<std::string> lines = log_lines();
    // Guards the begin() + 2 below, which would run past the end of a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), (std::vector<std::string>{
                         "BBSUTL.C: set_strings_fn(5,languagedir,\"MYMODS.STR\",0; not found.", read_line}));
    std::vector<std::string> window = window_lines();
    // The run's end follows.
    ASSERT_GE(window.size(), 5u);
    // Cuts off what finish_run adds. The size is asserted first, because resize would fill up a
    // shorter list with empty strings.
    window.resize(5);
    // The last line is expected cut to 75 characters, while the log holds it whole.
    EXPECT_EQ(window, (std::vector<std::string>{
                          "The statement: set_strings_fn(5,languagedir,\"MYMODS.STR\",0);",
                          "was not found in BBSUTL.C.  Add this line after the statement:",
                          "     set_strings_fn(3,languagedir,\"NO.STR\",0);",
                          "for new code.  If your code is modifed, this will differ.",
                          read_line.substr(0, 75),
                      }));
    // window() keeps its empty entries and window_lines() drops them, so the difference in size is
    // the index of the first text when the empty ones lead. With 8 entries and 6 texts the loop
    // covers 2 to 6, leaving out the newest.
    for (std::size_t i = this_run.log.screen->window().size() - window_lines().size(); i < this_run.log.screen->window().size() - 1; ++i)
        EXPECT_EQ(this_run.log.screen->window()[i].colour, 4) << this_run.log.screen->window()[i].text;
    // Window-only lines never reach the log.
    for (const std::string& line : lines) EXPECT_EQ(line.find("The statement"), std::string::npos);
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
}

// No BBSUTL.C is written, so opening it fails, and the message ends with the system's own text for
// a missing file.
TEST_F(CheckBbsutl, MissingFileIsOneErrorAndCodeTwo) {
    run_settings.usage_wanted = 0;
    EXPECT_EQ(check(), 2);
    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR! Could not open SRC\\BBSUTL.C file: No such file or directory.");
    // The message has 67 characters, which is under the 75 the window shows, so both places hold
    // it whole.
    EXPECT_EQ(window_lines().front(), "ERROR! Could not open SRC\\BBSUTL.C file: No such file or directory.");
    // Only the number of tones is checked here, not their pitch.
    EXPECT_EQ(platform::speaker::recorded_tones().size(), 4u);
}

}  // namespace
}  // namespace kaldero::testing
