// The check of the records the listed sources call, made before a converting run writes any.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "strfile/strfile.h"
#include "tests/tracking/run_fixture.h"
#include "tracking/called_records.h"

namespace kaldero::testing {
namespace {

class CalledRecords : public run_fixture {
protected:
    CalledRecords() {
        run_settings.strfile_name = "MODS.STR";
        run_settings.gfiles_dir = "GFILES\\";
        string_file("MODS.STR", {"one", "", "three"});
    }
    step_result check(const std::string& single = "") {
        EXPECT_EQ(strfile_open(this_run.strfiles, 4, nullptr, "MODS.STR", 1), 0);
        return check_called_records(this_run.log, run_settings, single, this_run.strfiles, this_run.called_blank);
    }
};

// The last record is there, the one behind it is not; only calls in code count, of string
// file 4, with both numbers as plain decimals.
TEST_F(CalledRecords, RefusesTheFirstCallBeyondTheLastRecord) {
    const struct {
        const char* code;
        bool refused;
    } cases[] = {
        {"  outstr(get_stringx(4,3));\r\n", false},
        {"  outstr(get_stringx( 4 ,\r\n 4 ));\r\n", true},
        {"  /* get_stringx(4,4) */ // get_stringx(4,5)\r\n", false},
        {"  pl(\"get_stringx(4,4)\"); c = 'x';\r\n", false},
        {"  outstr(get_stringx(5,9)); outstr(get_stringx(4,0x9)); outstr(get_stringx(4,x));\r\n", false},
        {"#define LATER get_stringx(4,70000)\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        new_log();
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        this_run.called_blank.clear();
        source("A.C", {2026, 1, 1, 0, 0, 0}, std::string("void f(void)\r\n{\r\n") + c.code + "}\r\n");
        pick_list({"A.C"});
        EXPECT_EQ(!check().went_through(), c.refused);
        EXPECT_EQ(!log_lines_starting("ERROR! SRC\\A.C uses record ").empty(), c.refused);
        strfile_close(this_run.strfiles, this_run.strfiles.slots[4]);
    }
    // The last case's lines.
    EXPECT_TRUE(logged("ERROR! SRC\\A.C uses record 70000 of MODS.STR, which holds only 3 records."));
    EXPECT_TRUE(logged("Run KALDERO from the directory that converted these sources, or copy its MODS.STR to "
                       "GFILES\\ and remove the one here."));
}

// The named file is read before the list's; a blank record is named with its
// first call, a record that holds a text is not.
TEST_F(CalledRecords, NamesEachCalledBlankRecordOnceWithItsFirstCall) {
    source("B.C", {2026, 1, 1, 0, 0, 0}, "x(get_stringx(4,1));\r\n\r\nx(get_stringx(4,2));\r\n");
    source("A.C", {2026, 1, 1, 0, 0, 0}, "x(get_stringx(4,2));\r\n");
    pick_list({"A.C", "B.C", "b.c", "GONE.C"});
    ASSERT_TRUE(check("SRC\\B.C").went_through());
    EXPECT_EQ(log_lines_starting("Record "),
              std::vector<std::string>{"Record 2 of MODS.STR is blank but SRC\\B.C line 3 calls it; it is left blank."});
    EXPECT_EQ(this_run.called_blank, std::set<int>{2});
}

// Twins alike but for case are two files: the line reads its own, as the run converts it.
TEST_F(CalledRecords, ReadsTheTwinTheLineSpells) {
    KALDERO_NEEDS_POSIX("names alike but for case, which one Windows directory cannot hold");
    source("BBS.C", {2026, 1, 1, 0, 0, 0}, "void f(void)\r\n{\r\n  pl(get_stringx(4,3));\r\n}\r\n");
    source("bbs.c", {2026, 1, 1, 0, 0, 0}, "void f(void)\r\n{\r\n  pl(get_stringx(4,9));\r\n}\r\n");
    pick_list({"bbs.c"});
    EXPECT_FALSE(check().went_through());
    EXPECT_TRUE(logged("ERROR! SRC\\bbs.c uses record 9 of MODS.STR, which holds only 3 records."));
}

}  // namespace
}  // namespace kaldero::testing
