// A fresh temporary working directory and fresh program state for each driver test.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fresh_run.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

// The stop signals as a program starts with them, for a test after a run that set its own.
inline void default_stop_signals() {
    for (int sig : {SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
#ifndef _WIN32
    std::signal(SIGHUP, SIG_DFL);
#endif
}

class driver_test : public ::testing::Test, protected fresh_run {
protected:
    // KALDERO.LOG as lines, without their CR LF.
    std::vector<std::string> log_lines() {
        close_log(this_run.log);  // the log is kept open between messages
        if (!tree.exists("KALDERO.LOG")) return {};
        return testing::split_crlf_lines(tree.read("KALDERO.LOG"));
    }

    // The texts of the message window, oldest first, empty entries left out.
    std::vector<std::string> window_lines() const {
        std::vector<std::string> lines;
        for (const history_entry& entry : this_run.log.screen->window()) {
            if (!entry.text.empty()) lines.push_back(entry.text);
        }
        return lines;
    }

    temp_tree tree;
    scoped_cwd cwd{tree.root()};
};

}  // namespace kaldero::testing
