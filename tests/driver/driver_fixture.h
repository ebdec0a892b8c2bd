// A fresh temporary working directory and fresh program state for each driver test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "screen/console.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"
#include "tests/support/temp_tree.h"
#include "tracking/date_database.h"

namespace kaldero::testing {

inline void reset_program_state() {
    platform::faults::disarm();
    platform::set_fake_clock(std::nullopt);
    platform::screen::reset_for_tests();
    platform::speaker::clear_recorded();
    reset_message_log();
    reset_console();
    reset_run_settings();
    reset_date_table();
    strfile_reset();
}

class driver_test : public ::testing::Test {
protected:
    driver_test() { reset_program_state(); }
    ~driver_test() override { reset_program_state(); }

    // KALDERO.LOG as lines, without their CR LF.
    std::vector<std::string> log_lines() const {
        close_log();  // the log is kept open between messages
        if (!tree.exists("KALDERO.LOG")) return {};
        return testing::split_crlf_lines(tree.read("KALDERO.LOG"));
    }

    // The texts of the message window, oldest first, empty entries left out.
    static std::vector<std::string> window_lines() {
        std::vector<std::string> lines;
        for (const history_entry& entry : message_history) {
            if (!entry.text.empty()) lines.push_back(entry.text);
        }
        return lines;
    }

    temp_tree tree;
    scoped_cwd cwd{tree.root()};
};

}  // namespace kaldero::testing
