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

TEST_F(signals_test, a_second_signal_before_the_first_is_handled_ends_the_process) {
    EXPECT_EXIT(
        {
            raise(SIGTERM);
            raise(SIGINT);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace kaldero::platform
