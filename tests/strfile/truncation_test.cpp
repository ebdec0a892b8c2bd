// A string file cut at every byte length opens and reads whole records, or is refused; never
// anything in between.

#include <algorithm>

#include "strfile/strfile.h"
#include "tests/strfile/strfile_fixture.h"

namespace kaldero::testing {
namespace {

TEST_F(strfile_test, truncated_files_work_or_are_refused) {
    struct fixture {
        const char* what;
        std::string bytes;
        std::vector<std::string> texts;
        int header_length, record_length;
    };
    // The texts include an empty record between filled ones and one of 19 characters, a single
    // byte less than the headed fixture's record length of 20.
    const std::vector<std::string> texts = {"first", "", "third text", std::string(19, 'n')};
    const fixture fixtures[] = {
        {"headed", headed_file(20, {texts[0], texts[1], texts[2], texts[3]}), texts, 3, 20},
        {"legacy", legacy_file({texts[0], texts[1], texts[2], texts[3]}), texts, 0, 161},
    };
    for (const auto& f : fixtures) {
        for (std::size_t cut = 0; cut <= f.bytes.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << f.what << " cut at " << cut);
            const std::string bytes = f.bytes.substr(0, cut);
            const bool headed = f.header_length == 3 && cut >= 3;
            // Only whole records count. A headed cut of 45 leaves (45 - 3) / 20 = 2 records and
            // two stray bytes; a legacy cut of 321 leaves 321 / 161 = 1, and 322 gives 2. A headed
            // file cut to 0 or 1 bytes is expected to open with no records.
            const int expected_count =
                headed ? static_cast<int>((cut - 3) / 20)
                       : static_cast<int>(f.header_length == 0 ? cut / 161 : 0);
            for (int slot : {0, 4}) {
                // Hides the fixture's table, so nothing kept from the previous cut or slot can
                // answer for this one.
                strfile_table table{faults};  // every slot free again
                tree_.write("CUT.STR", bytes);
                const int opened = strfile_open(table, slot, nullptr, "CUT.STR", 0);
                if (f.header_length == 3 && cut == 2) {
                    // The header mark without its length byte.
                    EXPECT_EQ(opened, -1);
                    EXPECT_EQ(strfile_count(table, slot), 0);
                    EXPECT_EQ(strfile_read(table, slot, 1), "");
                    continue;
                }
                ASSERT_EQ(opened, 0);
                EXPECT_EQ(strfile_count(table, slot), expected_count);
                for (int m = 1; m <= expected_count; ++m)
                    EXPECT_EQ(strfile_read(table, slot, m), f.texts[m - 1]) << m;
                EXPECT_EQ(strfile_read(table, slot, expected_count + 1), "");
                // Opening and reading must leave even the partial record at the end as it was.
                EXPECT_EQ(tree_.read("CUT.STR"), bytes);

                // Appending goes right behind the last whole record.
                ASSERT_EQ(strfile_open(table, slot, nullptr, "CUT.STR", 1), 0);
                EXPECT_TRUE(strfile_write(table, slot, expected_count + 1, "added"));
                // Opened again so that the count and the text are judged by the file: a record put
                // behind the stray bytes would be out of step.
                ASSERT_EQ(strfile_open(table, slot, nullptr, "CUT.STR", 0), 0);
                EXPECT_EQ(strfile_count(table, slot), expected_count + 1);
                EXPECT_EQ(strfile_read(table, slot, expected_count + 1), "added");
                // With no whole record left by the cut, record 1 is the one just added.
                if (expected_count > 0) {
                    EXPECT_EQ(strfile_read(table, slot, 1), f.texts[0]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kaldero::testing
