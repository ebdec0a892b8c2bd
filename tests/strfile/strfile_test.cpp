// The file layout, the slot table, assigning files and writing records.

#include "strfile/strfile.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "tests/strfile/strfile_fixture.h"
#include "tests/support/host.h"

namespace kaldero::testing {
namespace {


// A missing file opened for writing is created with three bytes: the mark FF FF and the length
// 0x64, which is 100. The count is then (3 - 3) / 100 = 0.
TEST_F(strfile_test, new_writable_file_is_the_bare_header) {
    for (int slot : {0, 4}) {
        const std::string name = "NEW" + std::to_string(slot) + ".STR";
        ASSERT_EQ(strfile_open(table, slot, nullptr, name, 1), 0);
        EXPECT_EQ(tree_.read(name), "\xFF\xFF\x64");
        const strfile_slot& s = table.slots[slot];
        EXPECT_EQ(s.record_length, 100);
        EXPECT_EQ(s.header_length, 3);
        EXPECT_EQ(strfile_count(table, slot), 0);
        // Slot 0 keeps its file open for the cached reads; the others reopen on demand.
        EXPECT_EQ(static_cast<bool>(s.handle), slot == 0) << slot;
    }
    strfile_close(table, table.slots[0]);
    EXPECT_FALSE(table.slots[0].handle);
}

// Opening without write access must not put a header into an empty file. Without the mark FF FF
// the layout falls back to 161-byte records from offset 0, and 0 / 161 gives no records.
TEST_F(strfile_test, read_only_empty_file_stays_empty_and_counts_as_legacy) {
    tree_.write("EMPTY.STR", "");
    ASSERT_EQ(strfile_open(table, 4, nullptr, "EMPTY.STR", 0), 0);
    EXPECT_EQ(tree_.read("EMPTY.STR"), "");
    EXPECT_EQ(table.slots[4].record_length, 161);
    EXPECT_EQ(table.slots[4].header_length, 0);
    EXPECT_EQ(strfile_count(table, 4), 0);
}

// The count is the file size less the header, divided by the record length and rounded down. For
// the 253-byte file that is (253 - 3) / 100 = 2, with 50 bytes left over that belong to no record.
TEST_F(strfile_test, layout_and_count_follow_the_first_bytes) {
    struct layout_case {
        const char* what;
        std::string bytes;
        int record_length, header_length, count;
    };
    // A legacy file whose first text begins with FF FF cannot be told from a headed one. Here the
    // third byte, 0x20, becomes a length of 32, so the 322 bytes count as 319 / 32 = 9 records
    // instead of two.
    std::string ff_legacy = legacy_file({"\xFF\xFF\x20 looks like a header", "second"});
    const layout_case cases[] = {
        {"legacy, two whole records", legacy_file({"one", "two"}), 161, 0, 2},
        {"legacy, 78 trailing bytes", legacy_file({"one", "two"}) + std::string(78, 'x'), 161, 0, 2},
        {"headed L=100, 253 bytes", headed_file(100, {"one", "two"}) + std::string(50, 'x'), 100, 3, 2},
        {"headed L=255", headed_file(255, {"a", "b", "c"}), 255, 3, 3},
        {"legacy text starting FF FF", ff_legacy, 0x20, 3, (322 - 3) / 0x20},
        {"one byte", "\xFF", 161, 0, 0},
        {"header alone", "\xFF\xFF\x10", 16, 3, 0},
    };
    for (const auto& c : cases) {
        tree_.write("T.STR", c.bytes);
        ASSERT_EQ(strfile_open(table, 3, nullptr, "T.STR", 0), 0) << c.what;
        EXPECT_EQ(table.slots[3].record_length, c.record_length) << c.what;
        EXPECT_EQ(table.slots[3].header_length, c.header_length) << c.what;
        EXPECT_EQ(strfile_count(table, 3), c.count) << c.what;
        EXPECT_EQ(tree_.read("T.STR"), c.bytes) << c.what;
    }
}

// After a refusal the slot must behave as if it had not been opened: no path, no handle, no
// records, and reads and writes that do nothing.
TEST_F(strfile_test, unusable_or_missing_files_leave_the_slot_free) {
    struct refusal {
        const char* what;
        const char* file;  // nullptr: no file at all
        std::string bytes;
        int writable;
        strfile_refusal why;
    };
    using enum strfile_refusal;
    // Lengths 0 and 1 are refused because a record needs room for a character and its NUL; length
    // 2 is the smallest these tests open. In 16 bits 32,768 would turn into -32,768, and 65,537
    // would wrap to 1 and look like a valid small file.
    const refusal cases[] = {
        {"header mark without length", "T.STR", "\xFF\xFF", 1, no_usable_header},
        {"header mark without length, read-only", "T.STR", "\xFF\xFF", 0, no_usable_header},
        {"record length 0", "T.STR", std::string("\xFF\xFF\x00", 3) + std::string(40, 'a'), 1, no_usable_header},
        {"record length 1", "T.STR", std::string("\xFF\xFF\x01", 3) + std::string(40, '\0'), 0, no_usable_header},
        // 16-bit record numbers: the count would wrap, and the next text overwrite record 2.
        {"32,768 records", "T.STR", std::string("\xFF\xFF\x02", 3) + std::string(2 * 32768, '\0'), 1, too_many_records},
        {"65,537 legacy records", "T.STR", std::string(161 * 65537, '\0'), 0, too_many_records},
        {"missing, read-only", nullptr, "", 0, cannot_open},
    };
    for (const auto& c : cases) {
        // Clears what the case before left, so that the last case really finds no file.
        std::filesystem::remove(tree_.path("T.STR"));
        if (c.file) tree_.write(c.file, c.bytes);
        // Slot 0 keeps its file open after a successful open, so it has to show that a refusal
        // drops the handle as well.
        for (int slot : {0, 5}) {
            EXPECT_EQ(strfile_open(table, slot, nullptr, "T.STR", c.writable), -1) << c.what;
            EXPECT_EQ(strfile_last_refusal(table), c.why) << c.what;
            EXPECT_TRUE(table.slots[slot].path.empty()) << c.what;
            EXPECT_FALSE(table.slots[slot].handle) << c.what;
            EXPECT_EQ(strfile_count(table, slot), 0) << c.what;
            EXPECT_FALSE(strfile_write(table, slot, 1, "X")) << c.what;
            EXPECT_EQ(strfile_read(table, slot, 1), "") << c.what;
        }
        // A refused file keeps its bytes even when it was asked for with write access, and a
        // missing one is not created by a read-only open.
        if (c.file) {
            EXPECT_EQ(tree_.read("T.STR"), c.bytes) << c.what;
        } else {
            EXPECT_FALSE(tree_.exists("T.STR"));
        }
    }
}

// 32,767 is the largest signed 16-bit number and so the last record a file can have. Rewriting
// that record still works, since it does not raise the count.
TEST_F(strfile_test, a_full_file_of_32767_records_opens_and_takes_no_more) {
    tree_.write("T.STR", std::string("\xFF\xFF\x02", 3) + std::string(2 * 32767, '\0'));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "T.STR", 1), 0);
    // A successful open resets the reason, so a caller does not see that of an older refusal.
    EXPECT_EQ(strfile_last_refusal(table), strfile_refusal::none);
    EXPECT_EQ(strfile_count(table, 4), 32767);
    EXPECT_TRUE(strfile_write(table, 4, 32767, "Z"));
    EXPECT_FALSE(strfile_write(table, 4, 32768, "Y"));
    EXPECT_EQ(strfile_count(table, 4), 32767);
    // The size stays at 3 + 65,534 = 65,537 bytes: the refused record left nothing behind the last
    // one.
    EXPECT_EQ(tree_.read("T.STR").size(), 3u + 2 * 32767);
}

TEST_F(strfile_test, slots_outside_the_table_are_refused) {
    tree_.write("MODS.STR", headed_file(100, {"one"}));
    // The file exists and is valid, so the slot number alone must cause the refusal, and the file
    // must come out unchanged.
    for (int slot : {7, -1, 100}) {
        EXPECT_EQ(strfile_open(table, slot, nullptr, "MODS.STR", 1), -1) << slot;
        EXPECT_EQ(strfile_count(table, slot), 0) << slot;
        EXPECT_FALSE(strfile_write(table, slot, 1, "X")) << slot;
        EXPECT_EQ(strfile_read(table, slot, 1), "") << slot;
    }
    EXPECT_EQ(tree_.read("MODS.STR"), headed_file(100, {"one"}));
}

TEST_F(strfile_test, path_joins_directory_and_name) {
    std::filesystem::create_directories(tree_.path("WWIV/GFILES"));
    tree_.write("WWIV/GFILES/MODS.STR", headed_file(100, {"in gfiles"}));
    tree_.write("MODS.STR", headed_file(100, {"here"}));
    std::optional<scoped_env> drive_c;
    drive_c.emplace("KALDERO_DRIVE_C", tree_.root().string());
    struct path_case {
        const char* directory;
        const char* path;
        const char* text;
    };
    const path_case cases[] = {
        {"C:\\WWIV\\GFILES", "C:\\WWIV\\GFILES\\MODS.STR", "in gfiles"},
        {"C:\\WWIV\\GFILES\\", "C:\\WWIV\\GFILES\\MODS.STR", "in gfiles"},
        {"", "MODS.STR", "here"},
        {nullptr, "MODS.STR", "here"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(strfile_open(table, 2, c.directory, "MODS.STR", 0), 0) << c.path;
        EXPECT_EQ(table.slots[2].path, c.path);
        EXPECT_EQ(strfile_read(table, 2, 1), c.text) << c.path;
    }
    drive_c.reset();

    // Long paths are kept whole, not cut to a fixed buffer.
    const std::string deep = std::string(60, 'D') + "/" + std::string(60, 'E');
    std::filesystem::create_directories(tree_.path(deep));
    tree_.write(deep + "/LONG.STR", headed_file(100, {"deep"}));
    const std::string directory = tree_.root().string() + "/" + deep;
    ASSERT_EQ(strfile_open(table, 2, directory.c_str(), "LONG.STR", 0), 0);
    EXPECT_EQ(table.slots[2].path, directory + "\\LONG.STR");
    EXPECT_EQ(strfile_read(table, 2, 1), "deep");
}

// Record 3 starts at 2 * 161 = 322, where the 78 stray bytes begin. The whole record is written,
// zeros included, so none of them remains and the file ends at 483 bytes.
TEST_F(strfile_test, legacy_append_lands_behind_the_last_whole_record) {
    const std::string whole = legacy_file({"one", "two"});
    tree_.write("OLD.STR", whole + std::string(78, 'x'));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "OLD.STR", 1), 0);
    EXPECT_TRUE(strfile_write(table, 4, 3, "three"));
    EXPECT_EQ(strfile_count(table, 4), 3);
    EXPECT_EQ(tree_.read("OLD.STR"), whole + record("three", 161));
    EXPECT_EQ(strfile_read(table, 4, 3), "three");
}

// Record 5 starts at 3 + 4 * 100 = 403 and ends at 503. Records 3 and 4 have to be written as
// zeros first; otherwise the 50 stray bytes behind record 2 would show up as the text of record 3.
TEST_F(strfile_test, gap_before_a_record_is_filled_with_blank_records) {
    const std::string two = headed_file(100, {"one", "two"});
    tree_.write("MODS.STR", two + std::string(50, 'x'));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
    EXPECT_TRUE(strfile_write(table, 4, 5, "five"));
    EXPECT_EQ(strfile_count(table, 4), 5);
    const std::string bytes = tree_.read("MODS.STR");
    ASSERT_EQ(bytes.size(), 503u);
    EXPECT_EQ(bytes, two + std::string(200, '\0') + record("five", 100));
    EXPECT_EQ(strfile_read(table, 4, 3), "");
    EXPECT_EQ(strfile_read(table, 4, 4), "");
    EXPECT_EQ(strfile_read(table, 4, 5), "five");
}

// The new text is followed by zeros up to the record length. Without them the rest of the longer
// old text would stay in the file behind the NUL.
TEST_F(strfile_test, rewriting_a_record_clears_its_old_text_in_place) {
    tree_.write("MODS.STR", headed_file(100, {"a long first text", "two", "three"}));
    ASSERT_EQ(strfile_open(table, 0, nullptr, "MODS.STR", 1), 0);
    EXPECT_TRUE(strfile_write(table, 0, 1, "new"));
    EXPECT_EQ(strfile_count(table, 0), 3);
    EXPECT_EQ(tree_.read("MODS.STR"), headed_file(100, {"new", "two", "three"}));
}

// Of 150 characters 99 are kept, so the last byte of the 100-byte record is still a NUL. The write
// reports success although the text was cut.
TEST_F(strfile_test, long_text_keeps_room_for_its_nul) {
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
    const std::string text(150, 'q');
    EXPECT_TRUE(strfile_write(table, 4, 1, text));
    EXPECT_EQ(tree_.read("MODS.STR"), headed_file(100, {}) + std::string(99, 'q') + '\0');
    EXPECT_EQ(strfile_read(table, 4, 1), std::string(99, 'q'));
}

// Record m starts at the header length plus (m - 1) record lengths. For m = 0 that would be 3 -
// 100, before the start of the file, so such numbers are turned away before a position is used.
TEST_F(strfile_test, record_numbers_below_one_change_nothing) {
    const std::string bytes = headed_file(100, {"one"});
    tree_.write("MODS.STR", bytes);
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
    for (int m : {0, -1, -32768}) {
        EXPECT_FALSE(strfile_write(table, 4, m, "X")) << m;
        EXPECT_EQ(strfile_read(table, 4, m), "") << m;
    }
    EXPECT_EQ(strfile_count(table, 4), 1);
    EXPECT_EQ(tree_.read("MODS.STR"), bytes);
}

// Both ways of writing are tried: a rewrite in place, and an append that would have to fill record
// 2 first.
TEST_F(strfile_test, read_only_slot_refuses_writes) {
    const std::string bytes = headed_file(100, {"one"});
    tree_.write("MODS.STR", bytes);
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 0), 0);
    EXPECT_FALSE(strfile_write(table, 4, 1, "X"));
    EXPECT_FALSE(strfile_write(table, 4, 3, "X"));
    EXPECT_EQ(strfile_count(table, 4), 1);
    EXPECT_EQ(tree_.read("MODS.STR"), bytes);
}

// A number above the known count is answered without opening the file. If that first read opened
// it, the recount would already find record 3.
TEST_F(strfile_test, every_reopen_recounts_the_records) {
    tree_.write("MODS.STR", headed_file(100, {"one", "two"}));
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 0), 0);
    // Another program extends the file while the slot is closed.
    tree_.write("MODS.STR", headed_file(100, {"one", "two", "three"}));
    // The count is that of the last open, so record 3 is not yet known...
    EXPECT_EQ(strfile_read(table, 4, 3), "");
    // ...until a read reopens the file.
    EXPECT_EQ(strfile_read(table, 4, 1), "one");
    EXPECT_EQ(strfile_count(table, 4), 3);
    EXPECT_EQ(strfile_read(table, 4, 3), "three");
}

// Every way a write can fail part-way: the result says so, the count covers only whole
// records that reached the file, and a reopen agrees with it.
TEST_F(strfile_test, failed_writes_are_reported_and_not_counted) {
    struct fault_case {
        file_op op;
        failure how;
    };
    const fault_case kinds[] = {
        {file_op::write, failure::error},
        {file_op::write, failure::short_write},
        {file_op::seek, failure::error},
        {file_op::create, failure::error},
    };
    const std::string start = headed_file(100, {"one", "two"});
    for (const auto& kind : kinds) {
        for (long nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(kind.op) << " how "
                                            << static_cast<int>(kind.how) << " nth " << nth);
            tree_.write("MODS.STR", start);
            ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
            faults.arm({kind.op, nth, ENOSPC, kind.how, false});
            const bool ok = strfile_write(table, 4, 5, "five");
            const bool fired = faults.fired();
            faults.disarm();
            // The write opens the file once, then makes three seeks and three writes.
            if (kind.op == file_op::create && nth > 1) {
                EXPECT_FALSE(fired);
                EXPECT_TRUE(ok);
                EXPECT_EQ(strfile_count(table, 4), 5);
                continue;
            }
            ASSERT_TRUE(fired);
            EXPECT_FALSE(ok);
            const int counted = strfile_count(table, 4);
            // The file is only opened once, so a failed open means nothing was written.
            const int expected = kind.op == file_op::create ? 2 : 2 + static_cast<int>(nth) - 1;
            EXPECT_EQ(counted, expected);
            ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
            EXPECT_EQ(strfile_count(table, 4), counted);
            // Nothing was lost, and writing again completes the file.
            EXPECT_EQ(strfile_read(table, 4, 2), "two");
            EXPECT_TRUE(strfile_write(table, 4, 5, "five"));
            EXPECT_EQ(tree_.read("MODS.STR"), start + std::string(200, '\0') + record("five", 100));
        }
    }
}

// A held pass gathers its appended records into one write, made before anything else uses the
// file; a failed one takes them all back from the count.
TEST_F(strfile_test, appends_of_a_held_pass_are_written_together) {
    const std::string start = headed_file(100, {"one"});
    tree_.write("MODS.STR", start);
    ASSERT_EQ(strfile_open(table, 4, nullptr, "MODS.STR", 1), 0);
    strfile_hold(table, 4);
    faults.disarm();
    EXPECT_TRUE(strfile_write(table, 4, 2, "two"));
    EXPECT_TRUE(strfile_write(table, 4, 4, "four"));  // a blank record in front of it
    EXPECT_EQ(strfile_count(table, 4), 4);
    EXPECT_EQ(faults.calls(file_op::write), 0);
    EXPECT_EQ(strfile_read(table, 4, 4), "four");  // a read writes them first
    EXPECT_EQ(faults.calls(file_op::write), 1);
    EXPECT_EQ(tree_.read("MODS.STR"),
              start + record("two", 100) + std::string(100, '\0') + record("four", 100));

    // Rewriting a record in place writes those gathered first, then itself.
    EXPECT_TRUE(strfile_write(table, 4, 5, "five"));
    EXPECT_TRUE(strfile_write(table, 4, 2, "TWO"));
    EXPECT_EQ(faults.calls(file_op::write), 3);

    for (failure how : {failure::error, failure::short_write}) {
        SCOPED_TRACE(static_cast<int>(how));
        EXPECT_TRUE(strfile_write(table, 4, 6, "six"));
        EXPECT_TRUE(strfile_write(table, 4, 7, "seven"));
        faults.arm({file_op::write, 1, ENOSPC, how, false});
        EXPECT_FALSE(strfile_write_pending(table, 4));
        faults.disarm();
        EXPECT_EQ(strfile_count(table, 4), 5);
        EXPECT_TRUE(strfile_write_pending(table, 4));  // nothing is left to write
    }
    EXPECT_TRUE(strfile_write(table, 4, 6, "six"));
    strfile_release(table, 4);
    EXPECT_EQ(strfile_read(table, 4, 6), "six");
    EXPECT_EQ(strfile_count(table, 4), 6);
}

// Kept open from one pass to the next, the file is used again only while its name still holds
// it alone, as long as the run's writes left it; otherwise the next pass opens the name afresh
// and meets what a file closed between the passes meets: a second name refused, another file
// or one made longer elsewhere counted anew. The file kept open is never written once it is no
// longer the one named.
TEST_F(strfile_test, a_file_kept_open_between_passes_is_used_only_while_its_name_holds_it) {
    namespace fs = std::filesystem;
    enum class change { none, second_name, swapped, grown };
    for (const bool keep : {false, true}) {
        for (const change c : {change::none, change::second_name, change::swapped, change::grown}) {
            SCOPED_TRACE(std::string(keep ? "kept open, " : "closed between, ") + std::to_string(static_cast<int>(c)));
            strfile_table files;
            const std::string start = headed_file(100, {"one"});
            tree_.write("MODS.STR", start);
            fs::remove(tree_.path("OTHER.STR"));
            ASSERT_EQ(strfile_open(files, 4, nullptr, "MODS.STR", 1), 0);
            strfile_keep_open(files, 4, keep);
            strfile_hold(files, 4);
            EXPECT_TRUE(strfile_write(files, 4, 2, "two"));
            strfile_release(files, 4);
            EXPECT_EQ(static_cast<bool>(files.slots[4].handle), keep);
            const std::string written = start + record("two", 100);
            if (c == change::second_name) fs::create_hard_link(tree_.path("MODS.STR"), tree_.path("OTHER.STR"));
            if (c == change::swapped) {
                fs::rename(tree_.path("MODS.STR"), tree_.path("OTHER.STR"));
                tree_.write("MODS.STR", headed_file(100, {"a", "b", "c"}));
            }
            if (c == change::grown) tree_.write("MODS.STR", written + record("elsewhere", 100));

            // The next pass: a look-up of a record, then a new one behind the last.
            strfile_hold(files, 4);
            const std::string first(strfile_read(files, 4, 1));
            const bool wrote = strfile_write(files, 4, strfile_count(files, 4) + 1, "next");
            strfile_release(files, 4);
            strfile_keep_open(files, 4, false);
            EXPECT_FALSE(files.slots[4].handle) << "closed once no longer kept";
            switch (c) {
                case change::none:
                    EXPECT_EQ(first, "one");
                    EXPECT_TRUE(wrote);
                    EXPECT_EQ(tree_.read("MODS.STR"), written + record("next", 100));
                    break;
                case change::second_name:
                    EXPECT_FALSE(wrote);
                    EXPECT_EQ(tree_.read("OTHER.STR"), written);
                    break;
                case change::swapped:
                    EXPECT_EQ(first, "a");
                    EXPECT_TRUE(wrote);
                    EXPECT_EQ(tree_.read("OTHER.STR"), written);
                    EXPECT_EQ(tree_.read("MODS.STR"), headed_file(100, {"a", "b", "c", "next"}));
                    break;
                case change::grown:
                    EXPECT_TRUE(wrote);
                    EXPECT_EQ(tree_.read("MODS.STR"), written + record("elsewhere", 100) + record("next", 100));
                    break;
            }
        }
    }
}

TEST_F(strfile_test, sync_pushes_the_file_and_reports_failures) {
    EXPECT_TRUE(strfile_sync(table, 3));  // free slot: nothing to do
    EXPECT_FALSE(strfile_sync(table, 7));
    ASSERT_EQ(strfile_open(table, 3, nullptr, "MODS.STR", 1), 0);
    EXPECT_TRUE(strfile_sync(table, 3));
    EXPECT_FALSE(table.slots[3].handle);  // left closed, as it was found
    faults.arm({file_op::flush, 1, EIO, failure::error, false});
    EXPECT_FALSE(strfile_sync(table, 3));

    // A close that failed after a write (a network file system reports lost write-backs
    // there) fails every later sync: the records may not be in the file.
    faults.arm({file_op::close, 1, EIO, failure::error, false});
    EXPECT_TRUE(strfile_write(table, 3, 1, "one"));
    faults.disarm();
    EXPECT_FALSE(strfile_sync(table, 3));
    EXPECT_FALSE(strfile_sync(table, 3));
}

}  // namespace
}  // namespace kaldero::testing
