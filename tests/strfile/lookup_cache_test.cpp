// Reading records, and the lookup cache of slot 0 checked against the bytes of its block.

#include "strfile/strfile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/strfile/strfile_fixture.h"

namespace kaldero::testing {
namespace {


int field(strfile_table& table, int offset) {
    return static_cast<std::int16_t>(table.lookup_cache[offset] | (table.lookup_cache[offset + 1] << 8));
}
int record_index_at(strfile_table& table, int offset) { return field(table, offset); }
int next_offset_at(strfile_table& table, int offset) { return static_cast<std::uint16_t>(field(table, offset + 2)); }
std::string text_at(strfile_table& table, int offset) { return reinterpret_cast<const char*>(table.lookup_cache + offset + 4); }
bool end_mark_at(strfile_table& table, int offset) { return field(table, offset) == -1 && field(table, offset + 2) == -1; }

// A text of exactly 30 characters that names its record.
std::string text30(int m) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "record %05d ..................", m);
    return std::string(buffer, 30);
}

// Writes a headed L=100 file of `count` records of text30 and assigns it to slot 0.
void open_thirty_char_file(strfile_table& table, const temp_tree& tree, int count) {
    std::string bytes = headed_file(100, {});
    for (int m = 1; m <= count; ++m) bytes += record(text30(m), 100);
    tree.write("MODS.STR", bytes);
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 0), 0);
}

// File work of any kind since the counters were last cleared.
long file_calls(const failing_disk& disk) {
    return opens(disk) + disk.calls(file_op::read) + disk.calls(file_op::seek);
}

TEST_F(strfile_test, reads_outside_the_records_or_of_blank_records_are_empty) {
    tree_.write("MODS.STR", headed_file(100, {"one", "", "three"}));
    for (int slot : {0, 4}) {
        ASSERT_EQ(strfile_open(table, slot, nullptr, "MODS.STR", 0), 0);
        for (int m : {0, -5, 2, 4, 32767}) EXPECT_EQ(strfile_read(table, slot, m), "") << slot << " " << m;
        EXPECT_EQ(strfile_read(table, slot, 3), "three");
    }
    // Slot 3 was never assigned.
    EXPECT_EQ(strfile_read(table, 3, 1), "");
}

TEST_F(strfile_test, miss_writes_an_entry_and_a_hit_touches_no_file) {
    open_thirty_char_file(table, tree_, 10);
    EXPECT_EQ(table.cache_lookups, 0);
    ASSERT_NE(table.lookup_cache, nullptr);

    EXPECT_EQ(strfile_read(table, 0, 7), text30(7));
    EXPECT_EQ(record_index_at(table, 0), 6);
    EXPECT_EQ(next_offset_at(table, 0), 35);
    EXPECT_EQ(text_at(table, 0), text30(7));
    EXPECT_TRUE(end_mark_at(table, 35));
    EXPECT_EQ(table.cache_head, 0);
    // A read that went to the disk closes the file, slot 0 included.
    EXPECT_FALSE(table.slots[0].handle);

    faults.disarm();
    const std::string_view hit = strfile_read(table, 0, 7);
    EXPECT_EQ(hit, text30(7));
    EXPECT_EQ(hit.data(), reinterpret_cast<const char*>(table.lookup_cache + 4));
    EXPECT_EQ(file_calls(faults), 0);
    EXPECT_EQ(table.cache_lookups, 2);
    EXPECT_EQ(table.cache_hits, 1);
}

TEST_F(strfile_test, blank_record_is_a_five_byte_entry) {
    tree_.write("MODS.STR", headed_file(100, {"one", "", "three"}));
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 0), 0);
    EXPECT_EQ(strfile_read(table, 0, 2), "");
    EXPECT_EQ(record_index_at(table, 0), 1);
    EXPECT_EQ(next_offset_at(table, 0), 5);
    EXPECT_TRUE(end_mark_at(table, 5));
    faults.disarm();
    EXPECT_EQ(strfile_read(table, 0, 2), "");
    EXPECT_EQ(file_calls(faults), 0);
    EXPECT_EQ(table.cache_hits, 1);
}

TEST_F(strfile_test, full_block_wraps_and_drops_the_oldest_entries) {
    open_thirty_char_file(table, tree_, 130);
    for (int m = 1; m <= 116; ++m) ASSERT_EQ(strfile_read(table, 0, m), text30(m));
    for (int i = 0; i < 116; ++i) {
        ASSERT_EQ(record_index_at(table, 35 * i), i);
        ASSERT_EQ(next_offset_at(table, 35 * i), 35 * (i + 1));
        ASSERT_EQ(text_at(table, 35 * i), text30(i + 1));
    }
    EXPECT_TRUE(end_mark_at(table, 4060));
    EXPECT_EQ(table.cache_head, 0);

    // 4060 + 35 + 4 > 4096: record 117 goes to the start of the block.
    EXPECT_EQ(strfile_read(table, 0, 117), text30(117));
    EXPECT_EQ(record_index_at(table, 0), 116);
    EXPECT_EQ(next_offset_at(table, 0), 35);
    EXPECT_TRUE(end_mark_at(table, 35));
    EXPECT_EQ(next_offset_at(table, 4025), 0);
    EXPECT_EQ(table.cache_head, 70);

    EXPECT_EQ(strfile_read(table, 0, 118), text30(118));
    EXPECT_EQ(record_index_at(table, 35), 117);
    EXPECT_EQ(next_offset_at(table, 35), 70);
    EXPECT_TRUE(end_mark_at(table, 70));
    EXPECT_EQ(table.cache_head, 105);

    // The chain runs from record 4 at 105 to the end of the block, then 117 and 118.
    std::vector<int> chain;
    for (int at = table.cache_head; !end_mark_at(table, at); at = next_offset_at(table, at)) chain.push_back(record_index_at(table, at));
    ASSERT_EQ(chain.size(), 115u);
    EXPECT_EQ(chain.front(), 3);
    EXPECT_EQ(chain[112], 115);
    EXPECT_EQ(chain[113], 116);
    EXPECT_EQ(chain[114], 117);

    faults.disarm();
    EXPECT_EQ(strfile_read(table, 0, 4), text30(4));  // survived
    EXPECT_EQ(file_calls(faults), 0);
    EXPECT_EQ(strfile_read(table, 0, 3), text30(3));  // dropped: read from the disk
    EXPECT_EQ(faults.calls(file_op::read), 1);
}

// Reads of mixed lengths in a random order: every result is the record's text, hits are served
// without file access, and the chain keeps its shape through many wraps.
TEST_F(strfile_test, cache_stays_consistent_through_many_wraps) {
    std::mt19937 random(12345);
    std::vector<std::string> texts;
    std::string bytes = headed_file(255, {});
    for (int m = 1; m <= 300; ++m) {
        std::string t(random() % 255, '\0');
        for (auto& c : t) c = static_cast<char>('A' + random() % 26);
        texts.push_back(t);
        bytes += record(t, 255);
    }
    tree_.write("MODS.STR", bytes);
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 0), 0);

    int hits = 0;
    for (int round = 0; round < 4000; ++round) {
        // Favour a small set so that hits happen.
        const int m = round % 3 == 0 ? 1 + static_cast<int>(random() % 300)
                                     : 1 + static_cast<int>(random() % 20);
        faults.disarm();
        const long hits_before = table.cache_hits;
        ASSERT_EQ(strfile_read(table, 0, m), texts[m - 1]) << "round " << round;
        if (table.cache_hits > hits_before) {
            ++hits;
            ASSERT_EQ(file_calls(faults), 0);
        }
        int wraps = 0;
        int entries = 0;
        int previous = -1;
        for (int at = table.cache_head; !end_mark_at(table, at); at = next_offset_at(table, at)) {
            ASSERT_LE(at + 4, cache_block_size);
            if (at < previous) ++wraps;
            ASSERT_LE(wraps, 1) << "round " << round;
            const int index = record_index_at(table, at);
            ASSERT_EQ(text_at(table, at), texts.at(index));
            // Each entry links to the bytes right behind it, or to the start of the block.
            const int next = next_offset_at(table, at);
            ASSERT_TRUE(next == at + static_cast<int>(texts[index].size()) + 5 || next == 0) << at;
            previous = at;
            ASSERT_LT(++entries, 4096 / 5);
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_EQ(table.cache_hits, hits);
    EXPECT_EQ(table.cache_lookups, 4000);
}

TEST_F(strfile_test, every_write_empties_the_cache) {
    open_thirty_char_file(table, tree_, 5);
    ASSERT_EQ(strfile_open(table, 4, nullptr, "OTHER.STR", 1), 0);
    EXPECT_EQ(strfile_read(table, 0, 1), text30(1));
    EXPECT_EQ(strfile_read(table, 0, 2), text30(2));
    ASSERT_TRUE(strfile_write(table, 4, 1, "elsewhere"));
    EXPECT_EQ(table.cache_head, 0);
    EXPECT_TRUE(end_mark_at(table, 0));

    faults.disarm();
    EXPECT_EQ(strfile_read(table, 0, 1), text30(1));
    EXPECT_EQ(strfile_read(table, 0, 2), text30(2));
    EXPECT_EQ(faults.calls(file_op::read), 2);
    // Emptying keeps the counters; only assigning slot 0 again resets them.
    EXPECT_EQ(table.cache_lookups, 4);
    EXPECT_EQ(table.cache_hits, 0);
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 0), 0);
    EXPECT_EQ(table.cache_lookups, 0);
    EXPECT_EQ(table.cache_hits, 0);
}

TEST_F(strfile_test, write_to_slot_zero_is_read_back_fresh) {
    open_thirty_char_file(table, tree_, 3);
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 1), 0);
    EXPECT_EQ(strfile_read(table, 0, 2), text30(2));
    ASSERT_TRUE(strfile_write(table, 0, 2, "changed"));
    EXPECT_TRUE(table.slots[0].handle);  // slot 0 stays open after a write
    EXPECT_EQ(strfile_read(table, 0, 2), "changed");
    EXPECT_EQ(strfile_read(table, 0, 4), "");
    ASSERT_TRUE(strfile_write(table, 0, 4, "appended"));
    EXPECT_EQ(strfile_read(table, 0, 4), "appended");
}

TEST_F(strfile_test, other_slots_open_and_close_the_file_for_every_read) {
    tree_.write("MODS.STR", headed_file(100, {"one", "two"}));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 0), 0);
    faults.disarm();
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(strfile_read(table, 4, 1), "one");
        EXPECT_EQ(opens(faults), round);
        EXPECT_EQ(faults.calls(file_op::read), round);
        EXPECT_FALSE(table.slots[4].handle);
    }
    EXPECT_EQ(table.cache_lookups, 0);
}

TEST_F(strfile_test, record_without_nul_ends_at_its_length) {
    tree_.write("LONG.STR", headed_file(100, {std::string(80, 'z')}));
    tree_.write("FULL.STR", std::string("\xFF\xFF\x0A", 3) + "ABCDEFGHIJKLMNOPQRST");
    ASSERT_EQ(strfile_open(table, 3, nullptr, "LONG.STR", 0), 0);
    ASSERT_EQ(strfile_open(table, 4, nullptr, "FULL.STR", 0), 0);
    // The long read leaves bytes behind the short record's end in the shared buffer.
    EXPECT_EQ(strfile_read(table, 3, 1), std::string(80, 'z'));
    EXPECT_EQ(strfile_read(table, 4, 1), "ABCDEFGHIJ");
    EXPECT_EQ(strfile_read(table, 4, 2), "KLMNOPQRST");

    ASSERT_EQ(strfile_open(table, 0, nullptr, "FULL.STR", 0), 0);
    EXPECT_EQ(strfile_read(table, 0, 2), "KLMNOPQRST");
    EXPECT_EQ(next_offset_at(table, 0), 15);
    EXPECT_EQ(strfile_read(table, 0, 2), "KLMNOPQRST");
    EXPECT_EQ(table.cache_hits, 1);
}

TEST_F(strfile_test, failed_disk_read_gives_empty_and_is_not_cached) {
    open_thirty_char_file(table, tree_, 3);
    faults.arm({file_op::read, 1, EIO, failure::error, false});
    EXPECT_EQ(strfile_read(table, 0, 1), "");
    faults.disarm();
    EXPECT_TRUE(end_mark_at(table, 0));
    EXPECT_EQ(strfile_read(table, 0, 1), text30(1));

    // The file shrinks behind the library's back: the read of the lost record comes up short.
    tree_.write("MODS.STR", headed_file(100, {text30(1)}) + "partial");
    EXPECT_EQ(strfile_read(table, 0, 2), "partial");
    EXPECT_EQ(strfile_count(table, 0), 1);
    EXPECT_EQ(next_offset_at(table, 0), 35);
    EXPECT_TRUE(end_mark_at(table, 35));  // only record 1 is cached
}

}  // namespace
}  // namespace kaldero::testing
