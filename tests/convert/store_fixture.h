// A fresh run in a temporary directory with a string file of chosen records, for the string
// store and the conversion pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "platform/clock.h"
#include "screen/console.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"
#include "tests/support/fresh_run.h"
#include "tests/support/temp_tree.h"
#include "text/candidate_filter.h"

namespace kaldero::testing {

// Header FF FF L with `record_length` > 0; the 161-byte layout without header when it is 0.
inline std::string strfile_bytes(const std::vector<std::string>& records, int record_length = 100) {
    std::string bytes;
    std::size_t length = 161;
    if (record_length > 0) {
        bytes = std::string("\xFF\xFF", 2) + static_cast<char>(record_length);
        length = static_cast<std::size_t>(record_length);
    }
    for (const std::string& text : records) {
        std::string record = text.substr(0, length);
        record.resize(length, '\0');
        bytes += record;
    }
    return bytes;
}

inline std::vector<std::string> numbered_records(int count) {
    std::vector<std::string> records;
    for (int i = 1; i <= count; ++i) records.push_back("Record " + std::to_string(i));
    return records;
}


// The current directory of the test is the tree; MODS.STR there is opened as string file N.
class store_run : public fresh_run {
public:
    explicit store_run(const std::vector<std::string>& records, int record_length = 100,
                       int slot = 4)
        : cwd_(tree_.root()) {
        run_settings.strfile_number = slot;
        tree_.write("MODS.STR", strfile_bytes(records, record_length));
        strfile_open(this_run.strfiles, slot, nullptr, "MODS.STR", 1);
    }
    pass_context& pass() { return this_run.pass; }
    // The store with this run's index, as the pass stores a literal.
    int store(std::string_view text) { return store_string(this_run.pass, text); }

    const temp_tree& tree() const { return tree_; }
    std::string strfile() const { return tree_.read("MODS.STR"); }
    std::vector<std::string> log_lines() {
        close_log(this_run.log);
        return testing::split_crlf_lines(tree_.read("KALDERO.LOG"));
    }
    // The text of `length` cells from (column, row) as the grid holds them.
    std::string screen_text(int column, int row, int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(this_run.screen.at(column + i, row).ch);
        return text;
    }

private:
    temp_tree tree_;
    scoped_cwd cwd_;
};

}  // namespace kaldero::testing
