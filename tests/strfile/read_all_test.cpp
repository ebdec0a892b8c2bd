// Fewer opens of the string file: reading every record in one pass gives what reading them one
// by one gives, and a held file gives what a file opened for every operation gives.

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "strfile/strfile.h"
#include "tests/strfile/strfile_fixture.h"

namespace kaldero::testing {
namespace {


// Copies each text into an owned string inside the callback, so the result does not depend on how
// long the passed view stays valid.
std::vector<std::pair<int, std::string>> read_all(strfile_table& table, int slot) {
    std::vector<std::pair<int, std::string>> got;
    strfile_read_all(table, slot, [&](int m, std::string_view text) { got.emplace_back(m, text); });
    return got;
}

// Asks for the count again on every turn, because a read of a closed slot reopens the file and
// recounts its records. Each text is copied before the next read can reuse the buffer behind it.
std::vector<std::pair<int, std::string>> read_one_by_one(strfile_table& table, int slot) {
    std::vector<std::pair<int, std::string>> got;
    for (int m = 1; m <= strfile_count(table, slot); ++m) got.emplace_back(m, strfile_read(table, slot, m));
    return got;
}

// Enough records that one pass needs several reads.
std::string many_records(int count) {
    std::string bytes = {'\xFF', '\xFF', static_cast<char>(100)};
    // Every seventh record is blank, so the pass must also report empty texts under their right
    // numbers. With 1500 records the file is 3 + 1500 * 100 = 150003 bytes.
    for (int i = 1; i <= count; ++i) bytes += record(i % 7 == 0 ? "" : "Text " + std::to_string(i), 100);
    return bytes;
}

TEST_F(strfile_test, read_all_gives_what_single_reads_give) {
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"headed with blanks", headed_file(20, {"first", "", "third", std::string(19, 'n')})},
        {"full records without a NUL", std::string("\xFF\xFF\x05", 3) + "ABCDEFGHIJ" + "KL"},
        {"legacy", legacy_file({"one", "", std::string(161, 'x')})},
        {"no records", headed_file(100, {})},
        {"longer than one read", many_records(1500)},
    };
    for (const auto& f : files) {
        for (int slot : {0, 4}) {
            SCOPED_TRACE(std::string(f.what) + ", slot " + std::to_string(slot));
            strfile_table table{faults};  // every slot free again
            tree_.write("T.STR", f.bytes);
            ASSERT_EQ(strfile_open(table, slot, nullptr, "T.STR", 0), 0);
            const auto expected = read_one_by_one(table, slot);
            // Assigning the slot again undoes what the single reads left behind: for slot 0 it
            // empties the cache and resets its counters, which is why the lookups are noted only
            // afterwards.
            ASSERT_EQ(strfile_open(table, slot, nullptr, "T.STR", 0), 0);
            const std::int32_t lookups = table.cache_lookups;
            faults.disarm();
            EXPECT_EQ(read_all(table, slot), expected);
            // Slot 0 is still open from its assignment and needs no open; slot 4 needs one for the
            // whole pass.
            EXPECT_LE(opens(faults), 1);
            // Integer division makes the limit 1 + 150000 / 65536 = 3 reads, the same for the
            // short files.
            EXPECT_LE(faults.calls(file_op::read), 1 + 1500 * 100 / 65536);
            EXPECT_EQ(table.cache_lookups, lookups);  // the cache saw none of it
            EXPECT_EQ(static_cast<bool>(table.slots[slot].handle), slot == 0);
        }
    }
}

TEST_F(strfile_test, read_all_after_a_failed_read_goes_on_one_record_at_a_time) {
    tree_.write("T.STR", many_records(1500));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "T.STR", 0), 0);
    const auto expected = read_one_by_one(table, 4);
    for (long nth : {1, 2, 3}) {
        SCOPED_TRACE("read " + std::to_string(nth) + " fails");
        faults.arm({file_op::read, nth, EIO});
        EXPECT_EQ(read_all(table, 4), expected);
        // Shows that the pass really got as far as the nth read; with a file too short for three
        // reads the last round would test nothing.
        EXPECT_TRUE(faults.fired());
    }
    // A file that cannot be opened gives every record as a failed single read does: empty.
    faults.arm({file_op::open, 1, EACCES, failure::error, true});
    const auto got = read_all(table, 4);
    // The records are still counted from the earlier open, so the callback must run for all 1500
    // even though no text can be fetched.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [m, text] : got) EXPECT_EQ(text, "") << m;
}

TEST_F(strfile_test, a_held_file_is_opened_once_and_gives_the_same_file) {
    auto work = [](strfile_table& table, int slot) {
        std::vector<std::string> seen;
        // Starting from three records, this mixes rewrites (3, 1, 2) with appends that leave gaps
        // (8, 12, 20). Record 8, for example, puts blanks at 4 to 7, and the final count is 20.
        for (int m : {3, 8, 1, 12, 2, 20}) {
            EXPECT_TRUE(strfile_write(table, slot, m, "Text " + std::to_string(m)));
            // For m = 1 this asks for record 0, which reads as empty.
            seen.emplace_back(strfile_read(table, slot, m - 1));
            seen.emplace_back(strfile_read(table, slot, m));
        }
        seen.push_back(std::to_string(strfile_count(table, slot)));
        return seen;
    };
    for (int slot : {0, 4}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        strfile_table table{faults};  // every slot free again
        tree_.write("T.STR", headed_file(30, {"one", "", "three"}));
        ASSERT_EQ(strfile_open(table, slot, nullptr, "T.STR", 1), 0);
        const auto expected = work(table, slot);
        const std::string expected_bytes = tree_.read("T.STR");

        strfile_table again{faults};  // every slot free again, the file held this time
        tree_.write("T.STR", headed_file(30, {"one", "", "three"}));
        ASSERT_EQ(strfile_open(again, slot, nullptr, "T.STR", 1), 0);
        // Slot 0 stays open after its assignment, so it is closed here; both slots then start
        // closed and exactly one open is expected of either.
        strfile_close(again, again.slots[slot]);
        faults.disarm();
        strfile_hold(again, slot);
        EXPECT_EQ(work(again, slot), expected);
        EXPECT_EQ(opens(faults), 1);
        EXPECT_TRUE(again.slots[slot].handle);
        EXPECT_TRUE(strfile_sync(again, slot));
        strfile_release(again, slot);
        // Release closes slot 4 but leaves slot 0 open, its usual state between operations.
        EXPECT_EQ(static_cast<bool>(again.slots[slot].handle), slot == 0);
        EXPECT_EQ(tree_.read("T.STR"), expected_bytes);

        // Released, the slot opens the file for each operation again.
        if (slot != 0) {
            faults.disarm();
            EXPECT_EQ(strfile_read(again, slot, 1), "Text 1");
            EXPECT_EQ(strfile_read(again, slot, 3), "Text 3");
            EXPECT_EQ(opens(faults), 2);
        }
    }
}

// Slot 3 is inside the table but unassigned, while -1 and 7 lie outside it; in neither case may
// the callback run.
TEST_F(strfile_test, read_all_of_a_free_or_unknown_slot_gives_nothing) {
    EXPECT_TRUE(read_all(table, 3).empty());
    EXPECT_TRUE(read_all(table, -1).empty());
    EXPECT_TRUE(read_all(table, 7).empty());
}

}  // namespace
}  // namespace kaldero::testing
