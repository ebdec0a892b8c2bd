// The usage screen, run as an operator runs the program: no terminal, a screen dump.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

struct usage_line {
    int column;
    int row;
    const char* text;
};

const usage_line usage_lines[] = {
    {3, 8, "Format: KALDERO [/F:filename] [/M:strfile] [/N:str number] [/S:str size]"},
    {3, 9, "example: KALDERO /F:BBS /M:MYMODS /N:5 /S:10"},
    {5, 10, "filename:   The C file you are running it on."},
    {17, 11, "If the '/F' switch is used without a file name then"},
    {17, 12, "the pick list format using STR_FILE.LST will be used."},
    {5, 13, "strfile:    The .STR file it will write to.  Default: MODS.STR"},
    {5, 14, "str number: get_stringx file pointer number.  Default: 4"},
    {5, 15, "str size:   size limit of strings to extract.  Default: 4"},
    {3, 18, "Switches:"},
    {5, 19, "/A runs all files in picklist."},
    {40, 19, "/C Ignore colors during comparison."},
    {5, 20, "/I reinitializes the database."},
    {40, 20, "/R Log missing strings & get_stringx."},
    {5, 21, "/U Ignore case during comparison."},
    {40, 21, "/P Preview the changes only."},
};

class UsageScreen : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageScreen, ShowsEveryLineAndEndsWithCodeTwo) {
    temp_tree tree;
    tree.write("KALDERO.CFG", "C:\\WWIV\\GFILES\\\r\nC:\\TC\\\r\n");
    auto result = run_kaldero(tree.root(), GetParam(),
                              {{"KALDERO_SCREEN_DUMP", tree.path("screen.txt").string()}});
    EXPECT_EQ(result.exit_code, 2);

    // Without a terminal the usage lines reach standard output as plain lines, in order.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    std::string expected;
    for (const auto& line : usage_lines) expected += std::string(line.text) + "\n";
    EXPECT_EQ(result.out, expected);

    auto dump = parse_screen_dump(tree.read("screen.txt"));
    ASSERT_TRUE(dump.valid);
    for (const auto& line : usage_lines) {
        int length = static_cast<int>(std::string(line.text).size());
        EXPECT_EQ(dump.text_at(line.column, line.row, length), line.text) << line.text;
        for (int c = line.column; c < line.column + length; ++c)
            EXPECT_EQ(dump.attribute_at(c, line.row), 0x04) << line.text << " column " << c;
    }
    // Frame and banner box stand under the usage lines.
    EXPECT_EQ(dump.text_at(1, 1, 1), "╔");
    EXPECT_EQ(dump.text_at(79, 24, 1), "╝");
    EXPECT_EQ(dump.attribute_at(1, 1), 0x03);
    EXPECT_EQ(dump.text_at(6, 2, 1), "┌");
    EXPECT_EQ(dump.attribute_at(6, 2), 0x0E);
    EXPECT_EQ(dump.text_at(12, 3, 13), "KALDERO v5.15");

    // The log gains the elapsed time (log only) and the separator, with CR LF line ends.
    std::string log = tree.read("KALDERO.LOG");
    EXPECT_EQ(log.rfind("Time to run: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n" + std::string(74, '=') + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 76), std::string(74, '=') + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageScreen,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"/X"},
                                           std::vector<std::string>{"/A", "/?"},
                                           std::vector<std::string>{"plain"}));

}  // namespace
}  // namespace kaldero::testing
