// The variables that slow the disk for the kill tests work in the tests' copy of the program
// only: the program as installed never waits for them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

TEST(TestHooks, OnlyTheTestsCopyOfTheProgramReadsThem) {
    temp_tree tree;
    tree.write("KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
    // The usage screen still reads KALDERO.CFG first.
    const std::vector<std::string> slow_disk = {"KALDERO_TEST_HOLD_READ=KALDERO.CFG:1500"};
    const auto seconds_of = [&](const char* binary) {
        const auto start = std::chrono::steady_clock::now();
        const child_end end = wait_for(start_kaldero(tree.root(), {"/?"}, slow_disk, binary));
        EXPECT_EQ(end.exit_code, 2) << binary;
        return seconds_since(start);
    };
    EXPECT_GE(seconds_of(KALDERO_HOOKED_BINARY), 1.5);
    EXPECT_LT(seconds_of(KALDERO_BINARY), 1.0);
}

}  // namespace
}  // namespace kaldero::testing
