// A fresh directory and a fresh string file library for every test, with byte builders for
// string files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/faults.h"
#include "strfile/strfile.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

class strfile_test : public ::testing::Test {
protected:
    strfile_test() : cwd_(tree_.root()) { platform::faults::disarm(); }
    ~strfile_test() override { platform::faults::disarm(); }

    temp_tree tree_;
    // A new table: every slot free and the cache empty, as at the start of a run.
    strfile_table table;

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
inline long opens() {
    using platform::faults::calls;
    using platform::faults::file_op;
    return calls(file_op::open) + calls(file_op::create);
}

}  // namespace kaldero::testing
