#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace kaldero::platform {
namespace {

// Installs the program's handlers for one test and gives the test runner its own back after.
class signals_test : public ::testing::Test {
protected:
    signals_test() {
        for (int i = 0; i < 3; ++i) sigaction(handled[i], nullptr, &saved_[i]);
        clear_pending_signal();
        install_signal_handlers();
    }
    ~signals_test() override {
        for (int i = 0; i < 3; ++i) sigaction(handled[i], &saved_[i], nullptr);
        clear_pending_signal();
    }
    static constexpr int handled[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[3] {};
};

TEST_F(signals_test, a_signal_is_noted_until_cleared) {
    for (int sig : handled) {
        EXPECT_EQ(pending_signal(), 0);
        ASSERT_EQ(raise(sig), 0);  // the process survives: the handler only takes note
        EXPECT_EQ(pending_signal(), sig);
        clear_pending_signal();
    }
}

TEST_F(signals_test, later_signals_leave_the_first_to_end_the_run) {
    // A hang-up comes more than once; Ctrl-C may be pressed twice. The process lives on to end
    // at its next safe point, with the first signal's number.
    for (int sig : {SIGHUP, SIGHUP, SIGINT, SIGTERM}) ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(pending_signal(), SIGHUP);
    clear_pending_signal();
    // Handled: the next signal is noted again.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(pending_signal(), SIGTERM);
}

}  // namespace
}  // namespace kaldero::platform
