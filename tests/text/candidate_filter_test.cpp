#include "text/candidate_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/exclusion_files.h"
#include "tests/support/temp_tree.h"
#include "text/line_scanner.h"

namespace kaldero {
namespace {

class CandidateFilter : public ::testing::Test {
protected:
    CandidateFilter() : cwd_(tree_.root()) {}

    // The list file as the run reads it; a file that is not there is a list without lines.
    static exclusion_list list_file(const std::string& name) {
        return read_exclusion_list(platform::host_disk(), name.c_str()).value_or(exclusion_list{});
    }
    int match(exclusion_kind kind, std::string_view text, const std::string& name) const {
        return exclusion_match(kind, text, list_file(name), options);
    }
    candidate_verdict judge(std::string_view before, std::string_view body, std::string_view rest) const {
        return is_candidate(3, before, body, rest, lists, options);
    }

    // Every literal of the line's code part, judged as the conversion pass meets them.
    std::vector<int> decisions(int size_limit, const std::string& line) const {
        std::vector<int> result;
        std::string text = strip_comment(line);
        for (LinePieces p = split_at_quotes(text); !p.literal_text.empty(); p = split_at_quotes(text)) {
            result.push_back(is_candidate(size_limit, p.before_text, p.literal_body, p.rest_text, lists, options).moves);
            text = p.rest_text;
        }
        return result;
    }

    testing::temp_tree tree_;
    testing::scoped_cwd cwd_;
    exclusion_lists lists;
    match_options options;
};

struct decision_case {
    int size_limit;
    std::string line;
    std::vector<int> moves;
};

TEST_F(CandidateFilter, FixedRulesKeepWhatMustStayInTheSource) {
    const decision_case cases[] = {
        // The size limit: 3 by default; /S:1 and /S:2 both give 1.
        {3, "pl(\"abc\");\n", {0}},
        {3, "pl(\"abcd\");\n", {1}},
        {1, "pl(\"ab\");\n", {1}},
        {1, "pl(\"a\");\n", {0}},
        {3, "s = \"\";\n", {0}},
        // Include names, macro texts and the string file statement keep their first literal.
        {3, "#include \"bbs.h\"\n", {0}},
        {3, "#define A \"one\" \"more text\"\n", {0, 1}},
        {3, "#define GREETING \"Hello there\"\n", {0}},
        {3, "  set_strings_fn(4, \"MODS.STR\");\n", {0}},
        {3, "#Include \"bbs.h\"\n", {1}},
        // Format strings and escape sequences stay.
        {3, "npr(\"%d users\", n);\n", {0}},
        {3, "pl(\"Line one\\n\");\n", {0}},
        {3, "pl(\"100 %\");\n", {0}},
        // A literal with a get_string call behind it on the line stays, one after it does not.
        {3, "pl(\"Name: \"); outstr(get_stringx(4,12));\n", {0}},
        {3, "s = get_string(3); pl(\"Thank you\");\n", {1}},
        {3, "pl(\"Name: \", GET_STRING(3));\n", {1}},
        {3, "pl(\"Goodbye\"); // \"no more\"\n", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(decisions(c.size_limit, c.line), c.moves);
    }
}

struct match_case {
    std::string list;  // the bytes of the list file
    int kind;  // an exclusion_kind: 0 whole text, 1 part of it, 2 called function
    int ignore_case;
    std::string text;
    int line;  // expected result
};

TEST_F(CandidateFilter, ExclusionMatchGivesTheFirstMatchingLine) {
    const match_case cases[] = {
        // Kind 0: the whole text; /U folds the ASCII letters.
        {"first\nHELLO\nhello world \n", 0, 0, "hello", 0},
        {"first\nHELLO\nhello world \n", 0, 1, "hello", 2},
        {"first\nHELLO\nhello world \n", 0, 0, "HELLO", 2},
        {"first\nHELLO\nhello world \n", 0, 0, "hello world ", 3},
        {"first\nHELLO\nhello world \n", 0, 0, "hello world", 0},
        {"first\nHELLO\n", 0, 0, "HELLO again", 0},
        {"\x84" "b\n", 0, 1, "\x8E" "B", 0},  // bytes above 127 are not letters to fold
        // Kind 1: part of the text, always exact.
        {"xyz\nHELLO\n", 1, 0, "say HELLO there", 2},
        {"xyz\nHELLO\n", 1, 1, "say hello there", 0},
        {"xyz\nHELLO\n", 1, 1, "hello", 0},
        // An empty line is no entry: it would be found in every text. Entries count from 1.
        {"abc\n\ndef\n", 1, 0, "zzz", 0},
        {"abc\n\ndef\n", 1, 0, "xxdefabc", 1},
        {"abc\n\ndef\n", 1, 0, "xxdef", 2},
        // Kind 2: the name of the function called in front of the literal.
        {"outstr\n\nnpr\n", 2, 0, "  outstr(", 1},
        {"outstr\n\nnpr\n", 2, 0, "x = ", 0},
        {"outstr\n\nnpr\n", 2, 0, "if (a) npr(", 2},
        {"outstr\nnpr\n", 2, 0, "pl(", 0},
        {"OUTSTR\n", 2, 1, "outstr(", 0},
        // An empty text, an empty list or a missing one match nothing.
        {"\n", 1, 0, "", 0},
        {"\n", 2, 0, "", 0},
        {"", 1, 0, "anything", 0},
        // The last line counts without a line end; DOS line ends are line ends.
        {"alpha\nomega", 0, 0, "omega", 2},
        {"alpha\r\nbeta\r\n", 0, 0, "beta", 2},
        {"alpha\r\nbeta\r\n", 0, 0, "beta\r", 0},
        {"\n", 1, 0, "abc", 0},
        {"\r\n\r\n", 0, 0, "", 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        const std::string name = "LIST" + std::to_string(++row) + ".EXC";
        SCOPED_TRACE(name + ": " + c.text);
        tree_.write(name, c.list);
        options.ignore_case = c.ignore_case != 0;
        EXPECT_EQ(match(static_cast<exclusion_kind>(c.kind), c.text, name), c.line);
    }
    EXPECT_FALSE(read_exclusion_list(platform::host_disk(), "MISSING.EXC"));
    EXPECT_EQ(match(exclusion_kind::whole_text, "omega", "MISSING.EXC"), 0);
}

// One list searched under changing /U and /C rules: each search answers by the rules of the
// moment, and the first equal line wins.
TEST_F(CandidateFilter, OneListAnswersByTheRulesOfEachSearch) {
    tree_.write("STR_STRS.EXC", "x\nHello\nHE\x03" "2LLO\nHELLO\nhello\n");
    EXPECT_EQ(match(exclusion_kind::whole_text, "hello", "STR_STRS.EXC"), 5);
    options.ignore_case = true;
    EXPECT_EQ(match(exclusion_kind::whole_text, "hello", "STR_STRS.EXC"), 2);
    options.ignore_colors = true;
    EXPECT_EQ(match(exclusion_kind::whole_text, "hEl\x03" "7lo", "STR_STRS.EXC"), 2);
    options.ignore_case = false;
    EXPECT_EQ(match(exclusion_kind::whole_text, "HELLO", "STR_STRS.EXC"), 3);
    options.ignore_colors = false;
    EXPECT_EQ(match(exclusion_kind::whole_text, "HELLO", "STR_STRS.EXC"), 4);
}

TEST_F(CandidateFilter, ListLinesAreHeldWholeWhateverTheirLength) {
    const std::string long_entry(5000, 'q');
    tree_.write("STR_STRS.EXC", "short\n" + long_entry + "\nlast\n");
    EXPECT_EQ(match(exclusion_kind::whole_text, long_entry, "STR_STRS.EXC"), 2);
    EXPECT_EQ(match(exclusion_kind::whole_text, long_entry.substr(0, 179), "STR_STRS.EXC"), 0);
    EXPECT_EQ(match(exclusion_kind::whole_text, long_entry.substr(0, 4096), "STR_STRS.EXC"), 0);
    EXPECT_EQ(match(exclusion_kind::whole_text, "last", "STR_STRS.EXC"), 3);
}

// A list is a value read once: the file changing or going afterwards changes nothing in it.
TEST_F(CandidateFilter, AListReadStaysAsItWasRead) {
    tree_.write("STR_CHRS.EXC", "one\ntwo\n");
    const exclusion_list read = list_file("STR_CHRS.EXC");
    tree_.write("STR_CHRS.EXC", "two\n");
    EXPECT_EQ(exclusion_match(exclusion_kind::part_of_text, "two", read, options), 2);
    std::filesystem::remove(tree_.path("STR_CHRS.EXC"));
    EXPECT_EQ(exclusion_match(exclusion_kind::part_of_text, "two", read, options), 2);
    EXPECT_EQ(read.lines(false), (std::vector<std::string>{"one", "two"}));
}

TEST_F(CandidateFilter, ColourCodesLeaveOnlyTheComparedCopies) {
    tree_.write("STR_STRS.EXC", "\x03" "5Hello there\n");
    tree_.write("STR_CHRS.EXC", "\x03" "3Bye\n");
    tree_.write("STR_FUNC.EXC", "outstr\n");
    const std::string body = "Hello\x03" "1 there";
    const std::string func_before = "outs\x03" "2tr(";

    EXPECT_EQ(match(exclusion_kind::whole_text, body, "STR_STRS.EXC"), 0);
    EXPECT_EQ(match(exclusion_kind::part_of_text, "Good\x03" "4Bye", "STR_CHRS.EXC"), 0);
    EXPECT_EQ(match(exclusion_kind::called_function, func_before, "STR_FUNC.EXC"), 0);

    options.ignore_colors = true;
    EXPECT_EQ(match(exclusion_kind::whole_text, body, "STR_STRS.EXC"), 1);
    EXPECT_EQ(match(exclusion_kind::part_of_text, "Good\x03" "4Bye", "STR_CHRS.EXC"), 1);
    EXPECT_EQ(match(exclusion_kind::called_function, func_before, "STR_FUNC.EXC"), 1);
    EXPECT_EQ(body, "Hello\x03" "1 there");
    EXPECT_EQ(func_before, "outs\x03" "2tr(");

    // Through the filter with all three lists on, the pieces handed on keep their bytes.
    lists = {list_file("STR_STRS.EXC"), list_file("STR_CHRS.EXC"), list_file("STR_FUNC.EXC")};
    LinePieces pieces = split_at_quotes("pl(\"\x03" "2Welcome\x03" "0\");\n");
    const LinePieces before = pieces;
    EXPECT_EQ(judge(pieces.before_text, pieces.literal_body, pieces.rest_text).moves, 1);
    EXPECT_EQ(pieces.literal_body, before.literal_body);
    EXPECT_EQ(pieces.literal_body, "\x03" "2Welcome\x03" "0");
    EXPECT_EQ(pieces.before_text, before.before_text);
    EXPECT_EQ(pieces.rest_text, before.rest_text);
}

TEST_F(CandidateFilter, EachListIsAskedOnlyWhenItIsThere) {
    tree_.write("STR_STRS.EXC", "Keep this\n");
    tree_.write("STR_CHRS.EXC", "secret\n");
    tree_.write("STR_FUNC.EXC", "sysoplog\n");
    const std::pair<std::string, int> cases[] = {  // the line and the one list that keeps it
        {"pl(\"Keep this\");\n", 0},
        {"pl(\"a secret word\");\n", 1},
        {"sysoplog(\"Logged on\");\n", 2},
        {"pl(\"Keep this too\");\n", -1},
        {"\"Keep it\"\n", -1},
    };
    std::optional<exclusion_list>* slots[] = {&lists.texts, &lists.characters, &lists.functions};
    const char* files[] = {"STR_STRS.EXC", "STR_CHRS.EXC", "STR_FUNC.EXC"};
    for (const auto& [line, keeper] : cases) {
        for (int flag = 0; flag < 3; ++flag) {
            SCOPED_TRACE(line + " with list " + std::to_string(flag));
            for (int other = 0; other < 3; ++other) {
                slots[other]->reset();
                if (other == flag) *slots[other] = list_file(files[other]);
            }
            EXPECT_EQ(decisions(3, line), std::vector<int>{flag == keeper ? 0 : 1});
        }
    }
}

// The lists searched for a literal, in their order, for the status screen's search indicators:
// a list with no line compared (empty, or an empty text) and a literal kept by a fixed rule
// search none; a match ends the searching.
TEST_F(CandidateFilter, VerdictNamesTheListsSearchedInOrder) {
    tree_.write("STR_STRS.EXC", "Keep this\n");
    tree_.write("STR_FUNC.EXC", "sysoplog\nnpr\n");
    tree_.write("EMPTY.EXC", "");
    using kind = exclusion_kind;
    const auto searched = [](const candidate_verdict& v) {
        return std::vector<kind>(v.searched.begin(), v.searched.begin() + v.searched_count);
    };
    lists = {list_file("STR_STRS.EXC"), list_file("EMPTY.EXC"), list_file("STR_FUNC.EXC")};
    EXPECT_EQ(searched(judge("outstr(", "Welcome", ");")), (std::vector<kind>{kind::whole_text, kind::called_function}));
    EXPECT_EQ(judge("outstr(", "Welcome", ");").moves, 1);
    EXPECT_EQ(searched(judge("npr(", "Welcome", ");")), (std::vector<kind>{kind::whole_text, kind::called_function}));
    EXPECT_EQ(judge("npr(", "Welcome", ");").moves, 0);
    EXPECT_EQ(searched(judge("pl(", "Keep this", ");")), std::vector<kind>{kind::whole_text});
    EXPECT_EQ(searched(judge("npr(", "%d calls", ");")), std::vector<kind>{});
    EXPECT_EQ(searched(judge("", "Welcome", ";")), std::vector<kind>{kind::whole_text});
    EXPECT_STREQ(search_indicator(kind::whole_text), "TXT Srch ");
    EXPECT_STREQ(search_indicator(kind::part_of_text), "CHR Srch ");
    EXPECT_STREQ(search_indicator(kind::called_function), "FNC Srch ");
}

// The searches by their plain definitions: every line of the list compared in turn.
int walked_match(exclusion_kind kind, std::string_view text, const std::vector<std::string>& lines,
                 match_options options) {
    if (text.empty() || lines.empty()) return 0;
    auto plain = [&](std::string_view s) { return options.ignore_colors ? strip_color_codes(s) : std::string(s); };
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    std::string looked_up = plain(text);
    if (kind == exclusion_kind::called_function) looked_up = called_function_name(looked_up);
    const bool fold_case = kind == exclusion_kind::whole_text && options.ignore_case;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = plain(lines[i]);
        const bool found = kind == exclusion_kind::part_of_text ? looked_up.find(line) != std::string::npos
                           : fold_case                          ? upper(line) == upper(looked_up)
                                                                : line == looked_up;
        if (found) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Random lists and texts over a few bytes (letters of both cases, colour codes, a parenthesis,
// a byte above 127), so that lines are often found: the list's look-ups answer as the walk
// does, for each kind under each of /U and /C.
TEST(ExclusionSearch, LookUpsAnswerAsAWalkOverTheLines) {
    const std::string alphabet = std::string("aAbB~(\x03") + '\x8E';
    std::mt19937 random(18);
    auto random_text = [&](std::size_t longest) {
        std::string text(random() % (longest + 1), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    int found = 0, searches = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> lines(random() % 12);
        for (std::string& line : lines) line = random_text(round % 2 == 0 ? 3 : 6);
        const exclusion_list list(lines);
        for (int t = 0; t < 40; ++t) {
            const std::string text = random_text(12);
            for (int kind = 0; kind < 3; ++kind)
                for (int mode = 0; mode < 4; ++mode) {
                    const match_options options{(mode & 1) != 0, (mode & 2) != 0};
                    const auto k = static_cast<exclusion_kind>(kind);
                    const int expected = walked_match(k, text, lines, options);
                    ASSERT_EQ(exclusion_match(k, text, list, options), expected)
                        << "kind " << kind << " mode " << mode << " text " << ::testing::PrintToString(text);
                    ++searches;
                    found += expected != 0;
                }
        }
    }
    // Both answers are common, so the comparison means something either way.
    EXPECT_GT(found, searches / 5);
    EXPECT_LT(found, searches * 4 / 5);
}

TEST(CalledFunctionName, IsTheLowerCaseRunInFrontOfTheLastParenthesis) {
    const std::pair<std::string, std::string> cases[] = {
        {"  outstr(", "outstr"}, {"x = f(a, g(", "g"},   {"printf (", ""},
        {"get_str(", "str"},     {"npr2(", ""},          {"Outstr(", "utstr"},
        {"x = ", ""},            {"", ""},               {"(", ""},
        {"f(a) + ", "f"},        {"npr(\x82(", ""},      {"outstr(x, ", "outstr"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(called_function_name(text), name) << text;
}

TEST(StripColorCodes, DropsEachCodeWithItsColourByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x03" "1Hi\x03" "2", "Hi"},
        {"", ""},
        {"plain", "plain"},
        {"ab\x03", "ab"},
        {"\x03\x03x", "x"},
        {"\x03" "7", ""},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(strip_color_codes(text), plain);
}

}  // namespace
}  // namespace kaldero
