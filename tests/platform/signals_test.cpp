#include "platform/signals.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/console_events.h"
#else
#include <signal.h>
#endif

namespace kaldero::platform {
namespace {

TEST(StopRequests, EndARunWithTheExitCodeAShellGivesForTheSignal) {
    EXPECT_EQ(stop_exit_code(2), 130);
    EXPECT_EQ(stop_exit_code(15), 143);
    EXPECT_EQ(stop_exit_code(1), 129);
}

#ifdef _WIN32

// The control handler is called here as the console's control thread would call it.
class console_events_test : public ::testing::Test {
protected:
    console_events_test() {
        clear_stop_request();
        install_stop_handlers();
    }
    ~console_events_test() override { clear_stop_request(); }
};

TEST_F(console_events_test, EachEventStandsForTheSignalALinuxRunWouldGet) {
    const struct {
        DWORD event;
        int request;
    } cases[] = {{CTRL_C_EVENT, 2}, {CTRL_BREAK_EVENT, 15}, {CTRL_CLOSE_EVENT, 1},
                 {CTRL_LOGOFF_EVENT, 1}, {CTRL_SHUTDOWN_EVENT, 15}, {99, 0}};
    for (const auto& c : cases) EXPECT_EQ(stop_request_of_console_event(c.event), c.request) << c.event;
}

TEST_F(console_events_test, CtrlCAndCtrlBreakAreNotedAndTheProcessLivesOn) {
    EXPECT_EQ(pending_stop_request(), 0);
    EXPECT_EQ(on_console_event(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(pending_stop_request(), 2);
    // A second one leaves the first to end the run.
    EXPECT_EQ(on_console_event(CTRL_BREAK_EVENT), TRUE);
    EXPECT_EQ(pending_stop_request(), 2);
    clear_stop_request();
    EXPECT_EQ(on_console_event(CTRL_BREAK_EVENT), TRUE);
    EXPECT_EQ(pending_stop_request(), 15);
    EXPECT_EQ(on_console_event(99), FALSE) << "an event that is no stop request is left to the next handler";
}

TEST(StopRequestsOnPosix, Signals) { GTEST_SKIP() << "POSIX signals (raise, sigaction): none on Windows"; }

#else

// Installs the program's handlers for one test and gives the test runner its own back after.
class signals_test : public ::testing::Test {
protected:
    signals_test() {
        for (int i = 0; i < 3; ++i) sigaction(handled[i], nullptr, &saved_[i]);
        clear_stop_request();
        install_stop_handlers();
    }
    ~signals_test() override {
        for (int i = 0; i < 3; ++i) sigaction(handled[i], &saved_[i], nullptr);
        clear_stop_request();
    }
    static constexpr int handled[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[3] {};
};

TEST_F(signals_test, a_signal_is_noted_until_cleared) {
    for (int sig : handled) {
        EXPECT_EQ(pending_stop_request(), 0);
        ASSERT_EQ(raise(sig), 0);  // the process survives: the handler only takes note
        EXPECT_EQ(pending_stop_request(), sig);
        clear_stop_request();
    }
}

TEST_F(signals_test, later_signals_leave_the_first_to_end_the_run) {
    // A hang-up comes more than once; Ctrl-C may be pressed twice. The process lives on to end
    // at its next safe point, with the first signal's number.
    for (int sig : {SIGHUP, SIGHUP, SIGINT, SIGTERM}) ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(pending_stop_request(), SIGHUP);
    clear_stop_request();
    // Handled: the next signal is noted again.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(pending_stop_request(), SIGTERM);
}

#endif

}  // namespace
}  // namespace kaldero::platform
