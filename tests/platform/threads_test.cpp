/*
 * Checks that run_with_helpers returns only after shared work is finished, and that a thread from
 * start_helper_thread blocks SIGINT and SIGTERM while its creator's mask stays as it was.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace kaldero::platform {
namespace {

// Every part of the work done once and all of it done on return, call after call, with kept
// helpers joining slow parts (or none at all).
TEST(run_with_helpers, returns_once_every_part_is_done) {
    // The count goes up, down to 3 and back to 7, so later calls meet whatever helpers earlier
    // ones left.
    for (std::size_t helpers : {0u, 1u, 7u, 3u, 7u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> done(64);
            std::atomic<std::size_t> next{0};
            run_with_helpers(
                [&] {
                    // fetch_add hands each index to one thread; a thread stops on drawing 64 or
                    // more.
                    for (std::size_t k; (k = next.fetch_add(1)) < done.size();) {
                        if (k % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        done[k].fetch_add(1);
                    }
                },
                helpers);
            for (std::size_t k = 0; k < done.size(); ++k)
                ASSERT_EQ(done[k].load(), 1) << helpers << " helpers, round " << round << ", part " << k;
        }
    }
}

TEST(start_helper_thread, the_helper_takes_no_signals_and_the_caller_keeps_its_mask) {
    sigset_t before;
    // With a null new set the call only reads the mask, and SIG_SETMASK is ignored.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    bool blocked = false;
    std::thread helper = start_helper_thread([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
    });
    // The join makes the plain bool written by the helper readable here without a race.
    helper.join();
    EXPECT_TRUE(blocked);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

}  // namespace
}  // namespace kaldero::platform
