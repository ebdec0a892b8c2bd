// A fresh working directory and fresh program state for one in-process test, with the few
// helpers the tracking and report tests share: fixture files with chosen dates, the log, a
// string file written byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/fresh_run.h"
#include "tests/support/host.h"
#include "tests/support/temp_tree.h"
#include "tracking/date_database.h"

namespace kaldero::testing {

struct local_time {
    int year, month, day, hour, minute, second;
};

class run_fixture : public ::testing::Test, protected fresh_run {
protected:
    run_fixture() : cwd_(tree.root()) { run_settings.source_dir = "SRC\\"; }

    // A C source file in the source directory, last written at the given local time.
    void source(const std::string& name, const local_time& when, const std::string& text = "x;\r\n") {
        tree.write("SRC/" + name, text);
        set_time("SRC/" + name, when);
    }

    void set_time(const std::string& relative, const local_time& when) {
        std::tm tm{};
        tm.tm_year = when.year - 1900;
        tm.tm_mon = when.month - 1;
        tm.tm_mday = when.day;
        tm.tm_hour = when.hour;
        tm.tm_min = when.minute;
        tm.tm_sec = when.second;
        tm.tm_isdst = -1;
        ASSERT_TRUE(set_local_write_time(tree.path(relative), tm));
    }

    void pick_list(std::initializer_list<const char*> names) {
        std::string text;
        for (const char* n : names) text += std::string(n) + "\r\n";
        tree.write("STR_FILE.LST", text);
    }

    // The lines of KALDERO.LOG so far.
    std::vector<std::string> log_lines() {
        close_log(this_run.log);
        return split_lines(tree.read("KALDERO.LOG"));
    }

    // The log lines that begin with prefix, in order.
    std::vector<std::string> log_lines_starting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : log_lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    bool logged(const std::string& text) {
        auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Messages of kind 1 reach the window only.
    bool in_window(const std::string& text) {
        return std::any_of(this_run.log.screen->window().begin(), this_run.log.screen->window().end(),
                           [&](const history_entry& e) { return e.text == text; });
    }

    // A string file with the header FF FF 64 and one 100-byte record per text ("" = blank).
    void string_file(const std::string& name, const std::vector<std::string>& records) {
        std::string bytes = "\xFF\xFF\x64";
        for (const std::string& r : records) {
            std::string record = r;
            record.resize(100, '\0');
            bytes += record;
        }
        tree.write(name, bytes);
    }

    std::string screen_text(int column, int row, int length) {
        std::string text;
        for (int c = column; c < column + length; ++c) {
            text += static_cast<char>(this_run.screen.at(c, row).ch);
        }
        return text;
    }

    temp_tree tree;

private:
    scoped_cwd cwd_;
};

}  // namespace kaldero::testing
