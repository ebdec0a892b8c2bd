// A fresh directory and a fresh string file library for every test, with byte builders for
// string files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "strfile/strfile.h"
#include "tests/support/failing_disk.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

class strfile_test : public ::testing::Test {
protected:
    strfile_test() : cwd_(tree_.root()) {}

    temp_tree tree_;
    // The disk the string files are opened on: the host's, through the double.
    failing_disk faults;
    // A new table: every slot free and the cache empty, as at the start of a run.
    strfile_table table{faults};

private:
    scoped_cwd cwd_;
};

// One record: the text, then zeros up to `length` bytes.
inline std::string record(std::string_view text, std::size_t length) {
    std::string r(text.substr(0, length));
    r.resize(length, '\0');
    return r;
}

// A file with the header FF FF L followed by the given records.
inline std::string headed_file(unsigned char length, std::initializer_list<std::string_view> texts) {
    std::string bytes = {'\xFF', '\xFF', static_cast<char>(length)};
    for (auto t : texts) bytes += record(t, length);
    return bytes;
}

// A headerless file of 161-byte records.
inline std::string legacy_file(std::initializer_list<std::string_view> texts) {
    std::string bytes;
    for (auto t : texts) bytes += record(t, 161);
    return bytes;
}

// File opens of any kind (reading, or reading and writing with creation).
inline long opens(const failing_disk& disk) {
    return disk.calls(file_op::open) + disk.calls(file_op::create);
}

}  // namespace kaldero::testing
