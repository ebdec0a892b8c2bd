#include "screen/message_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>

#include "tests/support/failing_disk.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "tests/screen/screen_cells.h"
#include "tests/support/temp_tree.h"

namespace kaldero {
namespace {

using testing::cells_attributes;
using testing::cells_text;
using testing::renew;
using testing::fill_cells;
using testing::same_attribute;

const std::string blank_row(75, ' ');

// The next write writes half its bytes and fails, as on a disk that has just become full.
void arm_write_cut_short(testing::failing_disk& disk) {
    disk.arm({testing::file_op::write, 1, ENOSPC, testing::failure::short_write});
}

class MessageLogTest : public ::testing::Test {
protected:
    // No plain lines of an earlier test still queued.
    void SetUp() override { platform::terminal::reset_for_tests(); }
    void TearDown() override {
        close_log(log);
    }
    // The log of a new run: the old one closed, the window's texts forgotten.
    void new_log() {
        close_log(log);
        log = message_log{screen, faults};
        screen.forget_scrolled();
    }

    std::string log_text() const {
        return tree.exists("KALDERO.LOG") ? tree.read("KALDERO.LOG") : std::string("<none>");
    }
    // The text of window row 15 + i, without its trailing blanks.
    std::string window_row(int i) {
        std::string text = cells_text(screen, 3, 15 + i, 75);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    testing::temp_tree tree;
    testing::scoped_cwd cwd{tree.root()};
    console_screen screen;
    // The disk the log is written on: the host's, through the double.
    testing::failing_disk faults;
    message_log log{screen, faults};
};

TEST_F(MessageLogTest, FirstWindowMessageStandsOnTheLastRowAndBlanksTheOthers) {
    fill_cells(screen, 2, 78, 15, 22, 'X');
    log_message(log, message_colour::yellow, message_kind::window_only, "Reading in Database.....");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cells_text(screen, 3, 15 + i, 75), blank_row) << "row " << 15 + i;
        EXPECT_EQ(cells_attributes(screen, 3, 15 + i, 75), same_attribute(0x00, 75));
    }
    EXPECT_EQ(window_row(7), "Reading in Database.....");
    EXPECT_EQ(cells_attributes(screen, 3, 22, 24), same_attribute(0x0E, 24));
    EXPECT_EQ(cells_attributes(screen, 27, 22, 51), same_attribute(0x00, 51));
    // The window box's columns are not the window's.
    EXPECT_EQ(screen.at(2, 22).ch, 'X');
    EXPECT_EQ(screen.at(78, 22).ch, 'X');
}

TEST_F(MessageLogTest, NinthMessagePushesTheFirstOut) {
    const int colours[] = {14, 4, 132, 14, 4, 14, 10, 4, 14};
    for (int n = 1; n <= 9; ++n)
        log_message(log, static_cast<message_colour>(colours[n - 1]), message_kind::window_only,
                    "message %d", n);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window_row(i), "message " + std::to_string(i + 2));
        EXPECT_EQ(screen.at(3, 15 + i).attr, colours[i + 1]);
        EXPECT_EQ(log.screen->window()[static_cast<std::size_t>(i)].colour, colours[i + 1]);
    }
}

TEST_F(MessageLogTest, WindowIsRedrawnFromHistoryAfterTheScreenWasCleared) {
    log_error(log, "Missing configuration");
    console_clear(screen);
    EXPECT_EQ(window_row(7), "");
    log_note(log, "next");
    EXPECT_EQ(window_row(6), "Missing configuration");
    EXPECT_EQ(screen.at(3, 21).attr, 0x04);
    EXPECT_EQ(window_row(7), "next");
}

TEST_F(MessageLogTest, KindDecidesBetweenLogAndWindow) {
    struct Case {
        int kind;
        bool in_log, in_window;
    };
    const Case cases[] = {{0, true, false}, {1, false, true}, {2, true, true},
                          {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        renew(screen);
        new_log();
        std::filesystem::remove(tree.path("KALDERO.LOG"));

        log_message(log, message_colour::yellow, static_cast<message_kind>(c.kind),
                    "kind %d", c.kind);
        // Every kind opens the log, so the file exists even when it gets no line.
        EXPECT_EQ(log_text(), c.in_log ? "kind " + std::to_string(c.kind) + "\r\n" : "");
        EXPECT_EQ(window_row(7), c.in_window ? "kind " + std::to_string(c.kind) : "");
        EXPECT_EQ(log.screen->window()[7].text, c.in_window ? "kind " + std::to_string(c.kind) : "");
    }
}

TEST_F(MessageLogTest, PercentSignInAMessageIsShownAsLogged) {
    log_note(log, "Stored \"%s\" as record %d", "100%d %s", 12);
    const std::string expected = "Stored \"100%d %s\" as record 12";
    EXPECT_EQ(window_row(7), expected);
    EXPECT_EQ(log_text(), expected + "\r\n");
}

TEST_F(MessageLogTest, WindowEntryIsCutToItsColumnsButTheLogKeepsTheWholeText) {
    fill_cells(screen, 78, 78, 21, 22, 'X');
    const std::string exact(75, 'e');
    const std::string longer = std::string(75, 'a') + std::string(45, 'b');
    log_note(log, "%s", exact.c_str());
    log_error(log, "%s", longer.c_str());

    EXPECT_EQ(cells_text(screen, 3, 21, 75), exact);
    EXPECT_EQ(cells_text(screen, 3, 22, 75), std::string(75, 'a'));
    EXPECT_EQ(screen.at(78, 21).ch, 'X');
    EXPECT_EQ(screen.at(78, 22).ch, 'X');
    EXPECT_EQ(log.screen->window()[7].text, std::string(75, 'a'));
    EXPECT_EQ(log_text(), exact + "\r\n" + longer + "\r\n");
}

TEST_F(MessageLogTest, TwoRunsAppendToTheSameLog) {
    tree.write("KALDERO.LOG", "older run\r\n");
    log_only(log, "first run, line 1");
    log_note(log, "first run, line 2");
    new_log();  // the run ends
    log_only(log, "second run");
    EXPECT_EQ(log_text(),
              "older run\r\nfirst run, line 1\r\nfirst run, line 2\r\nsecond run\r\n");
}

TEST_F(MessageLogTest, EveryLineIsInTheFileWhenLogMessageReturns) {
    log_only(log, "one");
    EXPECT_EQ(log_text(), "one\r\n");
    log_message(log, message_colour::black, message_kind::log_and_window, "two");
    EXPECT_EQ(log_text(), "one\r\ntwo\r\n");
}

TEST_F(MessageLogTest, UnopenableLogStillUpdatesTheWindowAndIsRetriedLater) {
    std::filesystem::create_directory(tree.path("KALDERO.LOG"));
    log_error(log, "lost for the log");
    EXPECT_EQ(window_row(7), "lost for the log");

    std::filesystem::remove(tree.path("KALDERO.LOG"));
    log_note(log, "kept");
    EXPECT_EQ(log_text(), "kept\r\n");
    EXPECT_EQ(window_row(6), "lost for the log");
}

TEST_F(MessageLogTest, FailedWriteLosesOnlyThatLine) {
    log_only(log, "before");
    testing::fault_plan every_write;
    every_write.op = testing::file_op::write;
    every_write.nth = 1;
    every_write.error = EIO;
    every_write.every_later = true;
    faults.arm(every_write);
    log_note(log, "during");
    EXPECT_TRUE(faults.fired());
    faults.disarm();
    log_only(log, "after");
    EXPECT_EQ(log_text(), "before\r\nafter\r\n");
    EXPECT_EQ(window_row(7), "during");
}

// A write cut short on a full disk leaves part of its line; the next line starts on a line of
// its own, whether it comes in the same run or the next, and a line end cut after its CR is
// completed rather than doubled.
TEST_F(MessageLogTest, LineAfterAWriteCutShortStartsOnALineOfItsOwn) {
    const struct {
        const char* cut;
        bool next_run;
        const char* torn;
    } cases[] = {
        {"ERROR! Could not write CFILES.DAT file.", false, "ERROR! Could not wri"},
        {"ERROR! Could not write CFILES.DAT file.", true, "ERROR! Could not wri"},
        {"", false, "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cut) + (c.next_run ? ", next run" : ""));
        new_log();
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        log_only(log, "before");
        arm_write_cut_short(faults);
        ::testing::internal::CaptureStderr();
        log_error(log, "%s", c.cut);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(faults.fired());
        faults.disarm();
        EXPECT_EQ(log_text(), std::string("before\r\n") + c.torn);
        if (c.next_run) new_log();
        log_note(log, "Finished processing ADDSTR.C.");
        log_note(log, "and on");
        EXPECT_EQ(log_text(), std::string("before\r\n") + c.torn +
                                  (c.torn[0] == '\r' ? "\n" : "\r\n") +
                                  "Finished processing ADDSTR.C.\r\nand on\r\n");
    }
}

// Gathered lines wait in the writer, while the window shows each at once; an error takes them
// out with it, and so does the end of the outermost gathering, each time in one write.
TEST_F(MessageLogTest, GatheredLinesWaitForAnErrorOrTheEndOfTheGathering) {
    log_only(log, "before");
    {
        const gathered_log_lines batch(log);
        log_only(log, "kept back");
        log_note(log, "shown at once");
        EXPECT_EQ(window_row(7), "shown at once");
        EXPECT_EQ(log_text(), "before\r\n");
        faults.disarm();
        log_error(log, "ERROR! now");
        EXPECT_EQ(faults.calls(testing::file_op::write), 1);
        EXPECT_EQ(log_text(), "before\r\nkept back\r\nshown at once\r\nERROR! now\r\n");
        {
            const gathered_log_lines pass(log);
            log_note(log, "in the pass");
        }
        log_note(log, "in the batch");
        EXPECT_EQ(log_text(), "before\r\nkept back\r\nshown at once\r\nERROR! now\r\n");
    }
    const std::string written = "before\r\nkept back\r\nshown at once\r\nERROR! now\r\nin the pass\r\nin the batch\r\n";
    EXPECT_EQ(log_text(), written);
    // Left by an exception (no memory), as a run that ends broken leaves its pass.
    try {
        const gathered_log_lines pass(log);
        log_note(log, "Processing ONE.C.");
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(log_text(), written + "Processing ONE.C.\r\n");
}

// A write of gathered lines cut short loses them as a line of its own would be lost: the log is
// opened again, and the next line starts on a line of its own.
TEST_F(MessageLogTest, GatheredLinesCutShortAreLostAndTheLogGoesOn) {
    {
        const gathered_log_lines pass(log);
        log_only(log, "one");
        log_only(log, "three");
        arm_write_cut_short(faults);
        ::testing::internal::CaptureStderr();
        write_gathered_lines(log);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(faults.fired());
        faults.disarm();
        EXPECT_EQ(log_text(), "one\r\nt");
        log_only(log, "after");
    }
    EXPECT_EQ(log_text(), "one\r\nt\r\nafter\r\n");
}

// A log found ending inside a line (or between the CR and LF of a line end) gets the line end
// it lacks before the run's first line; one that ends with a line end gets none.
TEST_F(MessageLogTest, LogFoundWithoutAFinalLineEndGetsOneFirst) {
    const struct {
        const char* found;
        const char* after;
    } cases[] = {
        {nullptr, "first\r\n"},
        {"", "first\r\n"},
        {"older run\r\n", "older run\r\nfirst\r\n"},
        {"older run\n", "older run\nfirst\r\n"},
        {"ERROR! Could n", "ERROR! Could n\r\nfirst\r\n"},
        {"older run\r", "older run\r\nfirst\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found == nullptr ? "<none>" : c.found);
        new_log();
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        if (c.found != nullptr) tree.write("KALDERO.LOG", c.found);
        log_only(log, "first");
        EXPECT_EQ(log_text(), c.after);
    }
    new_log();
    tree.write("KALDERO.LOG", "torn");
    append_to_log_file(platform::host_disk(), "kaldero: broken run");
    EXPECT_EQ(log_text(), "torn\r\nkaldero: broken run\r\n");
}

// The run goes on without its log, and the operator learns it once, with the reason.
TEST_F(MessageLogTest, LogFailureIsToldOnceOnStandardError) {
    const struct {
        const char* what;
        bool as_directory;
        int error;
        const char* told;
    } cases[] = {
        {"cannot be opened", true, 0, "kaldero: cannot write KALDERO.LOG: Is a directory\n"},
        {"cannot be written", false, ENOSPC, "kaldero: cannot write KALDERO.LOG: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        new_log();
        std::filesystem::remove_all(tree.path("KALDERO.LOG"));
        if (c.as_directory) std::filesystem::create_directory(tree.path("KALDERO.LOG"));
        testing::fault_plan every_write;
        every_write.op = testing::file_op::write;
        every_write.nth = c.error != 0 ? 1 : 0;
        every_write.error = c.error;
        every_write.every_later = true;
        faults.arm(every_write);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) log_error(log, "message %d", i);
        const std::string told = ::testing::internal::GetCapturedStderr();
        faults.disarm();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(window_row(7), "message 2");
    }
    // A log that works says nothing on standard error.
    new_log();
    std::filesystem::remove_all(tree.path("KALDERO.LOG"));
    ::testing::internal::CaptureStderr();
    log_error(log, "fine");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(MessageLogTest, WindowMessagesGoWholeToPlainOutput) {
    const std::string longer(90, 'p');
    ::testing::internal::CaptureStdout();
    log_only(log, "log only");
    log_message(log, message_colour::yellow, message_kind::window_only, "%s", longer.c_str());
    log_note(log, "both");
    screen.refresh(true);  // plain lines are sent in batches
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, longer + "\nboth\n");
}

}  // namespace
}  // namespace kaldero
