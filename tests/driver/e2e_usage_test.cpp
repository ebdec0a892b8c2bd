// The usage screen, run as an operator runs the program: no terminal, a screen dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

// The usage screen as the operator sees it, kept beside this test: rows 8 to 21 inside the
// frame (from column 3, blanks at the ends left out), and the lines it gives without a terminal.
std::string golden(const char* name) {
    return read_file(std::filesystem::path(KALDERO_SOURCE_DIR) / "tests/driver" / name);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string without_trailing_blanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The arguments, and the errors they give in front of the usage lines.
struct usage_case {
    std::vector<std::string> args;
    std::string errors;
};

void PrintTo(const usage_case& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << "[" << arg << "]";
}

class UsageScreen : public ::testing::TestWithParam<usage_case> {};

TEST_P(UsageScreen, ShowsEveryLineAndEndsWithCodeTwo) {
    temp_tree tree;
    tree.write("KALDERO.CFG", "C:\\WWIV\\GFILES\\\r\nC:\\TC\\\r\n");
    auto result = run_kaldero(tree.root(), GetParam().args,
                              {{"KALDERO_SCREEN_DUMP", tree.path("screen.txt").string()}});
    EXPECT_EQ(result.exit_code, 2);

    // Without a terminal the usage lines reach standard output as plain lines, in order.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.out, GetParam().errors + golden("usage_lines.golden"));

    // On the screen every cell of the usage text is red on black.
    auto dump = parse_screen_dump(tree.read("screen.txt"));
    ASSERT_TRUE(dump.valid);
    const std::vector<std::string> screen = lines_of(golden("usage_screen.golden"));
    ASSERT_EQ(screen.size(), 14u);
    for (int row = 8; row <= 21; ++row) {
        const std::string& expected = screen[static_cast<std::size_t>(row - 8)];
        EXPECT_EQ(without_trailing_blanks(dump.text_at(3, row, 76)), expected) << "row " << row;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == ' ') continue;
            EXPECT_EQ(dump.attribute_at(3 + static_cast<int>(i), row), 0x04) << "row " << row << " column " << 3 + i;
        }
    }
    // The newest error stays on the row below the usage lines.
    const std::vector<std::string> errors = split_lines(GetParam().errors);
    EXPECT_EQ(without_trailing_blanks(dump.text_at(3, 22, 75)), errors.empty() ? "" : errors.back());
    // Frame and banner box stand under the usage lines.
    EXPECT_EQ(dump.text_at(1, 1, 1), "╔");
    EXPECT_EQ(dump.text_at(79, 24, 1), "╝");
    EXPECT_EQ(dump.attribute_at(1, 1), 0x03);
    EXPECT_EQ(dump.text_at(6, 2, 1), "┌");
    EXPECT_EQ(dump.attribute_at(6, 2), 0x0E);
    EXPECT_EQ(dump.text_at(12, 3, 13), "KALDERO v5.15");

    // The log gains the elapsed time (log only) and the separator, with CR LF line ends.
    std::string log = tree.read("KALDERO.LOG");
    std::string logged_errors;
    for (const std::string& error : errors) logged_errors += error + "\r\n";
    EXPECT_EQ(log.rfind(logged_errors + "Time to run: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n" + std::string(74, '=') + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 76), std::string(74, '=') + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageScreen,
                         ::testing::Values(usage_case{{}, ""}, usage_case{{"/A", "/?"}, ""},
                                           // Nothing to work on.
                                           usage_case{{"/R"}, ""}, usage_case{{"/C", "/U"}, ""},
                                           // No switch of the table: refused, each as typed.
                                           usage_case{{"/X"}, "ERROR! Unknown switch /X.\n"},
                                           usage_case{{"/A", "plain", "--dry-rum", "-x"},
                                                      "ERROR! Unknown switch plain.\n"
                                                      "ERROR! Unknown switch --dry-rum.\n"
                                                      "ERROR! Unknown switch -x.\n"}));

// /P with nothing it could preview: the same screen, nothing drawn over it, nothing more said.
INSTANTIATE_TEST_SUITE_P(PreviewOfNoConversion, UsageScreen,
                         ::testing::Values(std::vector<std::string>{"/P", "/R"},
                                           std::vector<std::string>{"/P", "/I"},
                                           std::vector<std::string>{"/P"},
                                           std::vector<std::string>{"/U", "/P"}));

}  // namespace
}  // namespace kaldero::testing
