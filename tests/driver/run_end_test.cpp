// The end of a run: database, alert, reminder, time line, console, exit code.
#include <signal.h>

#include <algorithm>
#include <vector>

#include "driver/run_end.h"
#include "platform/signals.h"
#include "tests/driver/driver_fixture.h"

namespace kaldero::testing {
namespace {

const std::vector<int> beep_tones = {1500, 1000, 1500, 1000};
const std::string separator(74, '=');

class FinishRun : public driver_test {
protected:
    // The clock stands 65.5 seconds after the start time, which the tests below see as "1 min, 5
    // secs": the half second is dropped.
    FinishRun() {
        run_settings.gfiles_dir = "C:\\WWIV\\GFILES\\";
        run_settings.usage_wanted = 0;
        run_settings.start_time = 100;
        platform::set_fake_clock(165.5);
    }

    int finish(int kind) { return finish_run(this_run, kind); }
};

// Kinds 0 and 1 write the database unless report mode is on; kinds 1 and 2 beep in either mode.
// The kind comes back unchanged as the result.
TEST_F(FinishRun, DatabaseAndBeepByKindAndReportMode) {
    const struct {
        int kind;
        int report_mode;
        bool writes_database;
        bool beeps;
    } cases[] = {
        {0, 0, true, false}, {1, 0, true, true},  {2, 0, false, true},
        {0, 1, false, false}, {1, 1, false, true}, {2, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " report " << c.report_mode);
        // Both are left over from the round before: a database written for kind 1 would otherwise
        // still exist when kind 2 is checked.
        std::filesystem::remove(tree.path("CFILES.DAT"));
        platform::speaker::clear_recorded();
        run_settings.report_mode = c.report_mode;
        // A pen colour other than 0x07, so that the check below proves the run's end resets it.
        console_set_foreground(this_run.screen, 14);

        EXPECT_EQ(finish(c.kind), c.kind);
        EXPECT_EQ(tree.exists("CFILES.DAT"), c.writes_database);
        EXPECT_EQ(platform::speaker::recorded_tones(),
                  c.beeps ? beep_tones : std::vector<int>{});
        EXPECT_EQ(this_run.screen.pen().attribute, 0x07);
    }
}

TEST_F(FinishRun, ReminderThenTimeThenSeparator) {
    this_run.counts.files_changed = 3;
    EXPECT_EQ(finish(2), 2);

    const std::vector<std::string> expected_log = {
        "Your files have changed, you need to recompile & copy the string file to",
        "C:\\WWIV\\GFILES\\ so the changes will take affect.",
        "Time to run: 1 min, 5 secs",
        separator,
    };
    EXPECT_EQ(log_lines(), expected_log);
    // The separator goes to the log alone, so the window lacks the last expected line.
    EXPECT_EQ(window_lines(), std::vector<std::string>(expected_log.begin(), expected_log.end() - 1));
    // 132 is 4 with 128 added, the blink bit of a text attribute: the two reminder lines carry it,
    // the time line does not.
    EXPECT_EQ(this_run.log.screen->window()[5].colour, 132);
    EXPECT_EQ(this_run.log.screen->window()[6].colour, 132);
    EXPECT_EQ(this_run.log.screen->window()[7].colour, 4);
}

// The clock restarts at midnight: a run from 23:59:50 to 0:00:05 took 15 seconds.
TEST_F(FinishRun, RunPastMidnightShowsItsTrueTime) {
    run_settings.start_time = 86390;
    platform::set_fake_clock(5.25);
    EXPECT_EQ(finish(0), 0);
    // 10 seconds up to midnight plus 5.25 after it give 15.25. With kind 0 another line comes
    // before the time, hence index 1.
    EXPECT_EQ(log_lines().at(1), "Time to run: 15 secs");

    EXPECT_DOUBLE_EQ(elapsed_seconds(100, 165.5), 65.5);
    EXPECT_DOUBLE_EQ(elapsed_seconds(86399.5, 0.5), 1.0);
    // Equal times count as no time at all, not as a whole day.
    EXPECT_DOUBLE_EQ(elapsed_seconds(42, 42), 0.0);
    // From 23:00:00 to 1:01:01 is 3600 + 3661 = 7261 seconds; a count of one takes the singular
    // unit.
    EXPECT_EQ(elapsed_text(elapsed_seconds(82800, 3661)), "2 hrs, 1 min, 1 sec");
}

TEST_F(FinishRun, NoReminderWithoutChangedRecords) {
    EXPECT_EQ(finish(2), 2);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Time to run: 1 min, 5 secs", separator}));
}

TEST_F(FinishRun, AfterUsageTheTimeGoesToTheLogOnly) {
    run_settings.usage_wanted = 1;
    EXPECT_EQ(finish(2), 2);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Time to run: 1 min, 5 secs", separator}));
    EXPECT_TRUE(window_lines().empty());
}

TEST_F(FinishRun, InterruptedRunSkipsDatabaseAndExitsWithSignalCode) {
    // A changed file would bring the reminder at an ordinary end; the three lines below show that
    // an interrupted run leaves it out.
    this_run.counts.files_changed = 1;
    EXPECT_EQ(finish_interrupted_run(this_run, SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Run interrupted by signal 15.");
    EXPECT_EQ(lines[1], "Time to run: 1 min, 5 secs");
    EXPECT_EQ(lines[2], separator);
}

TEST_F(FinishRun, PendingSignalStopsAtTheNextSafePoint) {
#ifdef _WIN32
    GTEST_SKIP() << "needs POSIX signals (on Windows a stop request comes through the console)";
#else
    EXPECT_TRUE(interruption_point().went_through());  // nothing pending
    EXPECT_TRUE(log_lines().empty());

    // The handlers must be in place before the raise, since the default action of SIGINT would end
    // the test program.
    platform::install_stop_handlers();
    raise(SIGINT);
    const step_result stopped = interruption_point();
    EXPECT_TRUE(stopped.was_interrupted());
    const int kind = finish_run(this_run, stopped);
    // Signal handlers belong to the whole process, so the defaults are put back before later tests
    // run.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    EXPECT_EQ(kind, 128 + SIGINT);
    // The request is used up by now; one still pending would stop the next run at its first
    // interruption point.
    EXPECT_EQ(platform::pending_stop_request(), 0);
    EXPECT_EQ(log_lines().front(), "Run interrupted by signal 2.");
#endif
}

}  // namespace
}  // namespace kaldero::testing
