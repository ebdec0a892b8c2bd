// Taking back the writes made since a mark: the file as it was, byte for byte, and the count and
// the lookup cache along with it.

#include <cctype>
#include <cerrno>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "strfile/strfile.h"
#include "tests/strfile/strfile_fixture.h"

namespace kaldero::testing {
namespace {


struct take_back_case {
    const char* name;
    int slot;
    bool held;
    std::string start;  // the file before the run; empty: none
    std::vector<std::pair<int, std::string>> writes;
};

const take_back_case take_back_cases[] = {
    {"blanks filled and records appended", 0, false, headed_file(100, {"one", "", "three", ""}),
     {{2, "two"}, {4, "four"}, {5, "five"}, {6, "six"}}},
    {"appends gathered while held", 4, true, headed_file(100, {"one", ""}),
     {{2, "two"}, {3, "three"}, {4, "four"}}},
    {"a file ending in part of a record", 0, false, legacy_file({"one", "two"}) + std::string(78, 'x'),
     {{3, "three"}, {4, "four"}}},
    {"blank records in front of a record far behind", 4, false, headed_file(100, {"one"}), {{5, "five"}}},
    {"a new file, made with its header", 0, true, "", {{1, "one"}, {2, "two"}}},
};

void PrintTo(const take_back_case& c, std::ostream* out) { *out << c.name; }

class take_back : public strfile_test, public ::testing::WithParamInterface<take_back_case> {};

TEST_P(take_back, leaves_the_file_and_its_reads_as_they_were_at_the_mark) {
    const take_back_case& c = GetParam();
    if (!c.start.empty()) tree_.write("MODS.STR", c.start);
    ASSERT_EQ(strfile_open(table, c.slot, nullptr, "MODS.STR", 1), 0);
    const std::string before = tree_.read("MODS.STR");
    const int count = strfile_count(table, c.slot);
    std::vector<std::string> texts;
    for (const auto& [m, text] : c.writes) texts.emplace_back(strfile_read(table, c.slot, m));

    strfile_mark(table, c.slot);
    if (c.held) strfile_hold(table, c.slot);
    for (const auto& [m, text] : c.writes) ASSERT_TRUE(strfile_write(table, c.slot, m, text));
    // Read back (into the lookup cache, for slot 0): the writes took.
    for (const auto& [m, text] : c.writes) ASSERT_EQ(strfile_read(table, c.slot, m), text);
    if (c.held) strfile_release(table, c.slot);

    EXPECT_TRUE(strfile_take_back(table, c.slot));
    EXPECT_EQ(tree_.read("MODS.STR"), before);
    EXPECT_EQ(strfile_count(table, c.slot), count);
    for (std::size_t i = 0; i < c.writes.size(); ++i)
        EXPECT_EQ(strfile_read(table, c.slot, c.writes[i].first), texts[i]) << "record " << c.writes[i].first;

    // The next record goes where the first taken back went.
    ASSERT_TRUE(strfile_write(table, c.slot, count + 1, "next"));
    EXPECT_EQ(strfile_count(table, c.slot), count + 1);
    EXPECT_EQ(strfile_read(table, c.slot, count + 1), "next");
}

INSTANTIATE_TEST_SUITE_P(strfile, take_back, ::testing::ValuesIn(take_back_cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Writes made before the mark, or kept when the mark was forgotten, are no longer taken back.
TEST_F(strfile_test, only_the_writes_since_the_last_mark_are_taken_back) {
    tree_.write("MODS.STR", headed_file(100, {"one", ""}));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
    ASSERT_TRUE(strfile_write(table, 4, 3, "three"));
    strfile_mark(table, 4);
    ASSERT_TRUE(strfile_write(table, 4, 2, "two"));
    strfile_forget_mark(table, 4);
    EXPECT_TRUE(strfile_take_back(table, 4));
    strfile_mark(table, 4);
    ASSERT_TRUE(strfile_write(table, 4, 4, "four"));
    EXPECT_TRUE(strfile_take_back(table, 4));
    EXPECT_EQ(tree_.read("MODS.STR"), headed_file(100, {"one", "two", "three"}));
    EXPECT_EQ(strfile_count(table, 4), 3);
}

// A take-back that fails says so, and the count is the file's, records left in it included; a
// step that fails keeps none of the others from being tried.
TEST_F(strfile_test, a_take_back_that_fails_counts_what_the_file_still_holds) {
    const std::string start = headed_file(100, {"one", ""});
    const struct {
        const char* what;
        fault_plan fault;
        int records;
    } cases[] = {
        {"the blanking", {file_op::write, 1, ENOSPC, failure::error, false}, 2},
        {"every write", {file_op::write, 1, ENOSPC, failure::error, true}, 3},
        {"the flush", {file_op::flush, 1, EIO, failure::error, false}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree_.write("MODS.STR", start);
        ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
        strfile_mark(table, 4);
        ASSERT_TRUE(strfile_write(table, 4, 2, "two"));
        ASSERT_TRUE(strfile_write(table, 4, 3, "three"));
        faults.arm(c.fault);
        EXPECT_FALSE(strfile_take_back(table, 4));
        faults.disarm();
        const int records = static_cast<int>((tree_.read("MODS.STR").size() - 3) / 100);
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(strfile_count(table, 4), records);
    }
}

}  // namespace
}  // namespace kaldero::testing
