// Converted files taking their sources' places, at once or in groups that share one flush of
// the string file.
#include "convert/replacements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/failing_disk.h"
#include "common/text_files.h"
#include "strfile/strfile.h"
#include "tests/convert/store_fixture.h"

namespace kaldero::testing {
namespace {


class replacements : public ::testing::Test {
protected:
    replacements() : run_(numbered_records(3)) {}

    // SRC\NAME.C holding its old text and SRC\NAME.TMP, made by the run, its converted one.
    std::string converted(const std::string& name) {
        tree().write("SRC/" + name + ".C", "old " + name + "\r\n");
        auto work = platform::file::open("SRC\\" + name + ".TMP", platform::open_mode::create);
        EXPECT_TRUE(work && work->write("new " + name + "\r\n") && work->close()) << name;
        return "SRC\\" + name;
    }
    int replace(const std::string& dos_name) {
        return replace_source_file(queue(), dos_name + ".TMP", dos_name + ".C", shown(dos_name)).exit_code();
    }
    // As a batch run hands them over: the work file still open, its bytes written, not flushed.
    int replace_open(const std::string& name) {
        tree().write("SRC/" + name + ".C", "old " + name + "\r\n");
        const std::string dos_name = "SRC\\" + name;
        auto writer = text_writer::open(platform::host_disk(), dos_name + ".TMP", platform::open_mode::create);
        if (!writer || !writer->write("new " + name + "\n") || !writer->flush(false)) return -1;
        return replace_source_file(queue(), dos_name + ".TMP", dos_name + ".C", shown(dos_name),
                                   std::move(writer)).exit_code();
    }
    static std::string shown(const std::string& dos_name) { return dos_name.substr(4) + ".C"; }
    std::size_t finished(const std::string& name) {
        const std::vector<std::string> lines = run_.log_lines();
        return static_cast<std::size_t>(
            std::count(lines.begin(), lines.end(), "Finished processing " + name + ".C."));
    }
    bool replaced(const std::string& name) {
        return tree().read("SRC/" + name + ".C") == "new " + name + "\r\n" &&
               tree().read("SRC/" + name + ".ORG") == "old " + name + "\r\n" &&
               !tree().exists("SRC/" + name + ".TMP");
    }
    // The old text under the source's name (a backup made before a failed rename is a copy
    // of it).
    bool untouched(const std::string& name) {
        const std::string old = "old " + name + "\r\n";
        return tree().read("SRC/" + name + ".C") == old &&
               (!tree().exists("SRC/" + name + ".ORG") || tree().read("SRC/" + name + ".ORG") == old);
    }
    const temp_tree& tree() const { return run_.tree(); }
    replacement_queue& queue() { return run_.this_run.replacements; }

    store_run run_;
};

TEST_F(replacements, without_groups_a_file_takes_its_place_at_once) {
    EXPECT_EQ(replace(converted("A")), 0);
    EXPECT_TRUE(replaced("A"));
}

TEST_F(replacements, a_group_of_files_shares_one_flush_of_the_string_file) {
    replace_in_groups(queue());
    std::vector<std::string> names;
    for (int i = 1; i <= 17; ++i) names.push_back("F" + std::to_string(i));
    run_.faults.disarm();  // counts from here
    for (int i = 0; i < 15; ++i) ASSERT_EQ(replace(converted(names[i])), 0);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(untouched(names[i])) << names[i];
    for (int i = 0; i < 15; ++i) EXPECT_EQ(finished(names[i]), 0u) << names[i];
    EXPECT_EQ(run_.faults.calls(file_op::flush), 0);

    // The sixteenth completes the group, which then takes its places; the next one waits.
    ASSERT_EQ(replace(converted(names[15])), 0);
    ASSERT_EQ(replace(converted(names[16])), 0);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(replaced(names[i])) << names[i];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(finished(names[i]), 1u) << names[i];
    EXPECT_TRUE(untouched(names[16]));
    EXPECT_EQ(finished(names[16]), 0u);
    // Its backup was made when it was handed over.
    EXPECT_EQ(tree().read("SRC/F17.ORG"), "old F17\r\n");
    EXPECT_EQ(run_.faults.calls(file_op::flush), 1);

    EXPECT_EQ(settle_replacements(queue()).exit_code(), 0);
    EXPECT_TRUE(replaced(names[16]));
    EXPECT_EQ(run_.faults.calls(file_op::flush), 2);
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 0);  // nothing left to settle
    EXPECT_EQ(run_.faults.calls(file_op::flush), 2);
}

// Work files handed over open are flushed in one barrier with the string file, each by its own
// flush: a failed flush costs only its own file.
TEST_F(replacements, open_work_files_are_flushed_together_with_the_string_file) {
    replace_in_groups(queue());
    run_.faults.disarm();
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(replace_open(name), 0);
    EXPECT_EQ(run_.faults.calls(file_op::flush), 0);
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 0);
    for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(replaced(name)) << name;
    EXPECT_EQ(run_.faults.calls(file_op::flush), 4);  // three work files, the string file

    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(replace_open(std::string(name) + "2"), 0);
    run_.faults.arm({file_op::flush, 2, EIO});
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 2);
    run_.faults.disarm();
    const std::vector<std::string> lines = run_.log_lines();
    for (const char* name : {"A2", "C2"}) {
        EXPECT_TRUE(replaced(name)) << name;
        EXPECT_EQ(finished(name), 1u) << name;
    }
    EXPECT_TRUE(untouched("B2"));
    EXPECT_EQ(finished("B2"), 0u);
    EXPECT_FALSE(tree().exists("SRC/B2.TMP"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR! Could not write SRC\\B2.TMP file."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR! Could not write SRC\\A2.TMP file."), 0);
}

// A failed flush of the string file fails the whole group: its sources would call records that
// may not be on disk.
TEST_F(replacements, a_failed_string_file_flush_fails_the_open_work_files_of_its_group) {
    replace_in_groups(queue());
    for (const char* name : {"A", "B"}) ASSERT_EQ(replace_open(name), 0);
    run_.faults.arm({file_op::flush, 3, EIO});
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 2);
    run_.faults.disarm();
    const std::vector<std::string> lines = run_.log_lines();
    for (const char* name : {"A", "B"}) {
        EXPECT_TRUE(untouched(name)) << name;
        EXPECT_EQ(finished(name), 0u) << name;
        EXPECT_FALSE(tree().exists(std::string("SRC/") + name + ".TMP")) << name;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR! Could not write MODS.STR file."), 1);
}

// While the string file is open (a pass holds it), half a group shares a barrier, and it goes
// on while the next half is converted: the first half takes its places once the second is
// handed over, so that never more than a group waits. A failed flush of the string file in
// the half under way fails that half alone.
TEST_F(replacements, with_the_string_file_open_half_a_group_is_flushed_while_the_next_is_converted) {
    replace_in_groups(queue());
    strfile_hold(run_.this_run.strfiles, 4);
    ASSERT_NE(strfile_attach(run_.this_run.strfiles, run_.this_run.strfiles.slots[4]), nullptr);
    std::vector<std::string> names;
    for (int i = 1; i <= 24; ++i) names.push_back("F" + std::to_string(i));
    run_.faults.disarm();  // counts from here
    for (int i = 0; i < 8; ++i) ASSERT_EQ(replace_open(names[i]), 0);
    EXPECT_EQ(run_.faults.calls(file_op::flush), 9) << "eight work files and the string file, started";
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(untouched(names[i])) << names[i];

    for (int i = 8; i < 15; ++i) ASSERT_EQ(replace_open(names[i]), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(finished(names[i]), 0u) << names[i];
    // The sixteenth places the first half and starts the second's flush, whose string file
    // fails: that half stays as it was, once the third is handed over; the third goes on.
    run_.faults.arm({file_op::flush, 9, EIO});
    ASSERT_EQ(replace_open(names[15]), 0);
    run_.faults.disarm();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(replaced(names[i])) << names[i];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(finished(names[i]), 1u) << names[i];
    for (int i = 8; i < 16; ++i) EXPECT_TRUE(untouched(names[i])) << names[i];
    for (int i = 16; i < 23; ++i) ASSERT_EQ(replace_open(names[i]), 0);
    EXPECT_EQ(replace_open(names[23]), 2);
    for (int i = 8; i < 16; ++i) {
        EXPECT_TRUE(untouched(names[i])) << names[i];
        EXPECT_EQ(finished(names[i]), 0u) << names[i];
        EXPECT_FALSE(tree().exists("SRC/" + names[i] + ".TMP")) << names[i];
    }
    const std::vector<std::string> lines = run_.log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR! Could not write MODS.STR file."), 1);
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 0);
    for (int i = 16; i < 24; ++i) EXPECT_TRUE(replaced(names[i])) << names[i];
    strfile_release(run_.this_run.strfiles, 4);
}

TEST_F(replacements, a_waiting_source_takes_its_place_before_it_is_read_again) {
    replace_in_groups(queue());
    ASSERT_EQ(replace(converted("A")), 0);
    ASSERT_EQ(replace(converted("B")), 0);
    EXPECT_EQ(settle_replacement_of(queue(), "SRC\\C.C").exit_code(), 0);
    EXPECT_TRUE(untouched("A"));
    EXPECT_EQ(settle_replacement_of(queue(), "src/b.c").exit_code(), 0);  // the same file, spelled otherwise
    EXPECT_TRUE(replaced("A"));
    EXPECT_TRUE(replaced("B"));
}

// A failure costs only its own file: it is reported, its work file goes, its source stays, and
// the others of the group still take their places.
TEST_F(replacements, a_failure_in_a_group_is_reported_and_leaves_its_source) {
    struct failure_case {
        const char* label;
        file_op op;
        long nth;
        std::vector<std::string> kept;  // files left as they were
        const char* message;
    };
    const failure_case cases[] = {
        {"rename", file_op::rename, 2, {"B"}, "ERROR! Could not write SRC\\B.TMP file: Input/output error."},
        {"string file flush", file_op::flush, 1, {"A", "B", "C"},
         "ERROR! Could not write MODS.STR file."},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* name : {"A", "B", "C"}) {
            std::filesystem::remove(tree().path(std::string("SRC/") + name + ".ORG"));
        }
        replace_in_groups(queue());
        for (const char* name : {"A", "B", "C"}) ASSERT_EQ(replace(converted(name)), 0);
        run_.faults.arm({c.op, c.nth, EIO});
        EXPECT_EQ(settle_replacements(queue()).exit_code(), 2);
        run_.faults.disarm();
        for (const char* name : {"A", "B", "C"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            EXPECT_EQ(kept ? untouched(name) : replaced(name), true) << name;
            EXPECT_EQ(finished(name), kept ? 0u : 1u) << name;
            EXPECT_FALSE(tree().exists(std::string("SRC/") + name + ".TMP")) << name;
        }
        const std::vector<std::string> lines = run_.log_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.message), 1);
        tree().write("KALDERO.LOG", "");
    }
}

// A backup that cannot be made fails its file when it is handed over, before anything waits on
// it; the files already waiting are not touched by it.
TEST_F(replacements, a_backup_that_cannot_be_made_fails_its_file_at_once) {
    replace_in_groups(queue());
    ASSERT_EQ(replace(converted("A")), 0);
    run_.faults.arm({file_op::link, 1, EIO});
    EXPECT_EQ(replace(converted("B")), 2);
    run_.faults.disarm();
    EXPECT_EQ(run_.log_lines().back(), "ERROR! Could not create SRC\\B.ORG file: Input/output error.");
    EXPECT_EQ(tree().read("SRC/B.C"), "old B\r\n");
    EXPECT_FALSE(tree().exists("SRC/B.TMP"));
    EXPECT_FALSE(tree().exists("SRC/B.ORG"));
    EXPECT_EQ(finished("B"), 0u);
    EXPECT_TRUE(untouched("A"));
    EXPECT_EQ(settle_replacements(queue()).exit_code(), 0);
    EXPECT_TRUE(replaced("A"));
    EXPECT_EQ(finished("A"), 1u);
}

}  // namespace
}  // namespace kaldero::testing
