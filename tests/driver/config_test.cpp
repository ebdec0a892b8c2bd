// KALDERO.CFG and the screen it leaves: directories, defaults with their messages, the banner.
#include <string>
#include <vector>

#include "driver/config.h"
#include "tests/driver/driver_fixture.h"

namespace kaldero::testing {
namespace {

using Config = driver_test;

// Reads width cells to the right from column, blanks included, so an expected text must have
// exactly that many characters. The caller keeps the range on the screen, whose first column and
// row are 1.
std::string screen_text(console_screen& screen, int column, int row, int width) {
    std::string text;
    for (int c = column; c < column + width; ++c) text += static_cast<char>(screen.at(c, row).ch);
    return text;
}

// The fixture starts in a fresh directory and the test writes no file, which is what selects the
// defaults.
TEST_F(Config, MissingFileUsesDefaultsAfterBeepAndMessages) {
    ASSERT_TRUE(load_config(this_run.log, this_run.settings).went_through());
    EXPECT_EQ(run_settings.gfiles_dir, "C:\\WWIV\\GFILES\\");
    EXPECT_EQ(run_settings.source_dir, "C:\\TC\\");
    EXPECT_EQ(platform::speaker::recorded_tones(), (std::vector<int>{1500, 1000, 1500, 1000}));
    // The log gets the two messages and the example file, while the window below gets only the two
    // messages.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "No KALDERO.CFG file found, using defaults,",
                               "see KALDERO.LOG for example config file.",
                               "Example KALDERO.CFG file:",
                               "C:\\WWIV\\GFILES\\   <----  GFILES dir",
                               "C:\\TC\\             <----  BBS *.C dir",
                           }));
    EXPECT_EQ(window_lines(), (std::vector<std::string>{
                                  "No KALDERO.CFG file found, using defaults,",
                                  "see KALDERO.LOG for example config file.",
                              }));
    // The newest message sits in the last entry, index 7. Only its colour is checked.
    EXPECT_EQ(this_run.log.screen->window()[7].colour, 4);
}

// A file that exists but is short does not bring the defaults back: a line that is not there gives
// an empty directory, as the cases with one line and with no content show.
TEST_F(Config, DirectoriesFromTheFile) {
    // 3 + 150 + 1 = 154 characters, to show that a long line is neither cut nor split into two
    // directories.
    const std::string long_dir = "D:\\" + std::string(150, 'X') + "\\";
    const struct {
        const char* what;
        std::string content;
        std::string gfiles_dir;
        std::string source_dir;
    } cases[] = {
        {"two CR LF lines", "G:\\WWIV\\GFILES\\\r\nS:\\TC\\\r\n", "G:\\WWIV\\GFILES\\", "S:\\TC\\"},
        {"last line without line end", "G:\\\r\nS:\\TC\\", "G:\\", "S:\\TC\\"},
        {"LF line ends", "G:\\\nS:\\\n", "G:\\", "S:\\"},
        {"one line", "G:\\\r\n", "G:\\", ""},
        {"empty file", "", "", ""},
        {"later lines unread", "G:\\\r\nS:\\\r\nT:\\\r\n", "G:\\", "S:\\"},
        {"long line held whole", long_dir + "\r\nS:\\\r\n", long_dir, "S:\\"},
    };
    // The cases share one settings object. "one line" follows a case that set S:\, so its empty
    // source directory also proves that load_config replaces the old value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree.write("KALDERO.CFG", c.content);
        ASSERT_TRUE(load_config(this_run.log, this_run.settings).went_through());
        EXPECT_EQ(run_settings.gfiles_dir, c.gfiles_dir);
        EXPECT_EQ(run_settings.source_dir, c.source_dir);
    }
    EXPECT_TRUE(platform::speaker::recorded_tones().empty());
    // The log is not renewed between the cases, so this one check after the loop covers them all.
    EXPECT_TRUE(log_lines().empty());
}

// A directory is a prefix: one without its final separator is used as it is, and said once
// for each such line.
TEST_F(Config, LineWithoutSeparatorIsUsedAsItIsAndWarned) {
    // Longer than the window's 75 characters, so the window is expected to end at "file names are"
    // while the log has the full sentence.
    const std::string line_1 =
        "KALDERO.CFG line 1 does not end with a backslash or a slash; file names are put right behind it.";
    const std::string line_2 =
        "KALDERO.CFG line 2 does not end with a backslash or a slash; file names are put right behind it.";
    const struct {
        const char* what;
        std::string content;
        std::string gfiles_dir;
        std::string source_dir;
        // In the order of the lines in the file. Either kind of slash will do, but it must be the
        // very last character, so a blank behind it brings the warning. An empty line brings none.
        std::vector<std::string> warnings;
    } cases[] = {
        {"both lines", "G:\r\nS:", "G:", "S:", {line_1, line_2}},
        {"the source line", "GFILES/\r\nSRC\r\n", "GFILES/", "SRC", {line_2}},
        {"a blank behind the separator", "GFILES\\ \r\nSRC/\r\n", "GFILES\\ ", "SRC/", {line_1}},
        {"an empty second line", "GFILES\\\r\n\r\n", "GFILES\\", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log and an emptied file keep the warnings of earlier cases out of log_lines().
        new_log();
        tree.write("KALDERO.LOG", "");
        tree.write("KALDERO.CFG", c.content);
        ASSERT_TRUE(load_config(this_run.log, this_run.settings).went_through());
        EXPECT_EQ(run_settings.gfiles_dir, c.gfiles_dir);
        EXPECT_EQ(run_settings.source_dir, c.source_dir);
        EXPECT_EQ(log_lines(), c.warnings);
        const std::vector<std::string> window = window_lines();
        // Also fails if messages of an earlier case are still in the window, and keeps the index
        // into c.warnings below within range.
        ASSERT_EQ(window.size(), c.warnings.size());
        for (std::size_t i = 0; i < window.size(); ++i) {
            EXPECT_EQ(window[i], c.warnings[i].substr(0, 75));
            // Messages fill the eight entries from the end: two warnings stand at 6 and 7, a
            // single one at 7.
            EXPECT_EQ(this_run.log.screen->window()[8 - window.size() + i].colour, 14);
        }
    }
}

TEST_F(Config, ClearsScreenAndDrawsFrameAndBanner) {
    tree.write("KALDERO.CFG", "G:\\\r\nS:\\\r\n");
    // Put there before the call, so that the blanks found afterwards show that the screen was
    // really cleared.
    this_run.screen.put(40, 12, 0x07, "old text");
    ASSERT_TRUE(load_config(this_run.log, this_run.settings).went_through());

    EXPECT_EQ(screen_text(this_run.screen, 40, 12, 8), std::string(8, ' '));
    EXPECT_EQ(screen_text(this_run.screen, 12, 3, 14), "KALDERO v5.15b");
    EXPECT_EQ(this_run.screen.at(12, 3).attr, 0x0B);
    // The text has 38 characters and takes columns 21 to 58, well inside the box.
    EXPECT_EQ(screen_text(this_run.screen, 21, 6, 38), "Compiled for WWIV v4.23 on Jan 20 1994");
    // Frame corners in cyan, banner corners in yellow.
    for (auto [column, row] : {std::pair{1, 1}, {79, 1}, {1, 24}, {79, 24}}) {
        // Any character but a blank will do for a corner, so the line-drawing style can change
        // without breaking the test.
        EXPECT_NE(this_run.screen.at(column, row).ch, ' ') << column << "," << row;
        // The low four bits of a text attribute are the foreground colour. The background is
        // masked out and left unchecked.
        EXPECT_EQ(this_run.screen.at(column, row).attr & 0x0F, 3) << column << "," << row;
    }
    for (auto [column, row] : {std::pair{6, 2}, {74, 2}, {6, 7}, {74, 7}}) {
        EXPECT_NE(this_run.screen.at(column, row).ch, ' ') << column << "," << row;
        EXPECT_EQ(this_run.screen.at(column, row).attr & 0x0F, 14) << column << "," << row;
    }
    // Banner lines stay inside the banner box.
    for (int row = 3; row <= 6; ++row) {
        // These are the columns between the outer frame at 1 and 79 and the banner box at 6 and
        // 74. A banner line that is too long would show up here.
        for (int column : {2, 3, 4, 5, 75, 76, 77, 78}) {
            EXPECT_EQ(this_run.screen.at(column, row).ch, ' ') << column << "," << row;
        }
    }
}

}  // namespace
}  // namespace kaldero::testing
