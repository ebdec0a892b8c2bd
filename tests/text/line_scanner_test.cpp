/*
 * Checks the helpers that take one source line apart: the cut between code and comment, the cut
 * around a quoted literal, and the running count of open block comments. Tables of hand-picked
 * lines pin the edge cases, and seeded random lines compare the comment split and the depth count
 * with slower, plainer versions written here. The helpers are meant to be chained, comment first
 * and quotes second, so that a quote inside a comment is not taken for a literal. The last test
 * works on whole texts instead and looks at the spans that hold no code.
 */
#include "text/line_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace kaldero {
namespace {

struct strip_case {
    std::string line;
    std::string code;
    std::string comment;
};

TEST(StripComment, SplitsCodeFromTheFirstCommentMarker) {
    const strip_case cases[] = {
        {"x = 1;  // note\n", "x = 1;  ", "// note\n"},
        {"// note\n", "", "// note\n"},
        {"a(); /* c */ b();", "a(); ", "/* c */ b();"},
        {"a(); /* begins here", "a(); /* begins here", "/* begins here"},
        {"ends here */ b(\"text\");", "ends here */ b(\"text\");", ""},
        {"s = \"a//b\";", "s = \"a", "//b\";"},
        {"", "", ""},
        {"\n", "\n", ""},
        // Whichever marker comes first counts; the other one is part of the comment.
        {"a /* b */ c // d\n", "a ", "/* b */ c // d\n"},
        {"a // b /* c */\n", "a ", "// b /* c */\n"},
        // "/*/" opens and closes; "*/" counts only from the opening marker on.
        {"x /*/ y\n", "x ", "/*/ y\n"},
        {"q */ x /* open\n", "q */ x /* open\n", "/* open\n"},
        {"x /* a */ y /* b\n", "x ", "/* a */ y /* b\n"},
        {"p(\"a\"); // say \"b\"\n", "p(\"a\"); ", "// say \"b\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CodeAndComment split = split_comment(c.line);
        EXPECT_EQ(split.code, c.code);
        EXPECT_EQ(split.comment_text, c.comment);
        EXPECT_EQ(strip_comment(c.line), c.code);
    }
}

// The rule as first written, a byte at a time over the line behind one blank, against random
// lines of comment markers, stars, slashes and quotes.
CodeAndComment split_comment_by_bytes(std::string_view line) {
    // The blank in front moves every real marker to index 1 or higher, which lets index 0 mean
    // "not found" below.
    const std::string work = " " + std::string(line);
    auto pair_at = [&](std::size_t i, char a, char b) {
        return i + 1 < work.size() && work[i] == a && work[i + 1] == b;
    };
    std::size_t line_comment = 0, block_start = 0, block_end = 0;
    bool marker_found = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        // Only the first marker sets a position, so at most one of line_comment and block_start is
        // nonzero.
        if (!marker_found && pair_at(i, '/', '/')) marker_found = true, line_comment = i;
        if (!marker_found && pair_at(i, '/', '*')) marker_found = true, block_start = i;
        if (marker_found && pair_at(i, '*', '/')) block_end = i;
    }
    CodeAndComment split;
    if (marker_found) split.comment_text = work.substr(line_comment ? line_comment : block_start);
    std::size_t cut = work.size();
    if (line_comment != 0)
        cut = line_comment;
    else if (block_start != 0 && block_end != 0)
        cut = block_start;
    // Starting at 1 drops the added blank, and the length is one less than cut for the same
    // reason.
    split.code = work.substr(1, cut - 1);
    return split;
}

TEST(StripComment, RandomLinesSplitAsByTheByteRule) {
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Slash, star and blank stand twice to make markers frequent among lines of 0 to 11
    // characters.
    const std::string alphabet = "//**  ab\"\n";
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int length = static_cast<int>(rng() % 12);
        for (int i = 0; i < length; ++i) line += alphabet[rng() % alphabet.size()];
        const CodeAndComment split = split_comment(line);
        const CodeAndComment expected = split_comment_by_bytes(line);
        ASSERT_EQ(split.code, expected.code) << line;
        ASSERT_EQ(split.comment_text, expected.comment_text) << line;
    }
}

TEST(StripComment, HoldsLongLinesWhole) {
    const std::string code = "pl(\"" + std::string(300, 'a') + "\");  ";
    const CodeAndComment split = split_comment(code + "// " + std::string(200, 'b') + "\n");
    EXPECT_EQ(split.code, code);
    EXPECT_EQ(split.comment_text, "// " + std::string(200, 'b') + "\n");
}

TEST(StripComment, QuoteInTheCommentLeavesTheCodeWithoutOne) {
    std::string code = strip_comment("x = 1; /* a \"quoted\" word */\n");
    EXPECT_EQ(code.find('"'), std::string::npos);
    EXPECT_EQ(split_at_quotes(code).literal_text, "");
}

struct split_case {
    std::string text;
    std::string before;
    std::string literal;
    std::string rest;
    std::string body;
};

TEST(SplitAtQuotes, CutsAtTheFirstLiteral) {
    // A backslash does not protect a quote: the literal ends at the very next one. Without a
    // closing quote it runs to the end of the text, and the body still loses its last character,
    // here the newline.
    const split_case cases[] = {
        {"pl(\"Hello\");\n", "pl(", "\"Hello\"", ");\n", "Hello"},
        {"f(\"ab\", \"cd\");", "f(", "\"ab\"", ", \"cd\");", "ab"},
        {"s = \"\";", "s = ", "\"\"", ";", ""},
        {"p(\"say \\\"hi\\\" now\");", "p(", "\"say \\\"", "hi\\\" now\");", "say \\"},
        {"s = \"abc\n", "s = ", "\"abc\n", "", "abc"},
        {"\"abc\"", "", "\"abc\"", "", "abc"},
        {"ab\"", "ab", "\"", "", ""},
        {"x\"\"\"", "x", "\"\"", "\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LinePieces p = split_at_quotes(c.text);
        EXPECT_EQ(p.before_text, c.before);
        EXPECT_EQ(p.literal_text, c.literal);
        EXPECT_EQ(p.rest_text, c.rest);
        EXPECT_EQ(p.literal_body, c.body);
        EXPECT_EQ(p.before_text + p.literal_text + p.rest_text, c.text);
    }
}

TEST(SplitAtQuotes, ShortOrQuotelessTextsLeaveEveryPieceEmpty) {
    // A lone quote, even with a newline behind it, gives no literal, while the three characters of
    // ab" above do. The pieces do not add up to the text here, so a caller must keep its own copy.
    for (std::string text : {"", "\"", "\"\n", "ab", "no quote here;\n"}) {
        SCOPED_TRACE(text);
        const LinePieces p = split_at_quotes(text);
        EXPECT_EQ(p.before_text, "");
        EXPECT_EQ(p.literal_text, "");
        EXPECT_EQ(p.rest_text, "");
        EXPECT_EQ(p.literal_body, "");
    }
}

TEST(SplitAtQuotes, RepeatedOnTheRestFindsEveryLiteral) {
    std::vector<std::string> bodies;
    std::string text = "pr(\"one\", x, \"two\"); p(\"\");\n";
    // The loop tests literal_text because the body of "" is empty too and would end it early. The
    // text is replaced only after a find, so the tail ");\n" survives the last, empty split.
    for (LinePieces p = split_at_quotes(text); !p.literal_text.empty(); p = split_at_quotes(text)) {
        bodies.push_back(p.literal_body);
        text = p.rest_text;
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(text, ");\n");
}

// Texts of fewer than two characters give an empty body.
TEST(Unquote, DropsTheFirstAndLastCharacterWhateverTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"x\"", "x"}, {"\"\"", ""}, {"\"", ""}, {"", ""}, {"ab", ""}, {"(abc)", "abc"},
        {"\"abc\n", "abc"},
    };
    for (const auto& [literal, body] : cases) EXPECT_EQ(unquote(literal), body) << literal;
}

// One up for a "/*" anywhere on the line, one down for a "*/" anywhere, each at most once,
// even where the two share a star.
TEST(CommentDepth, CountsEachMarkOncePerLineWhereverItStands) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},          {"x = a * b / c;\n", 0}, {"/* open\n", 1},  {"close */\n", -1},
        {"/* a */\n", 0}, {"/*/\n", 0},            {"*/*\n", 0},      {"/* /* two\n", 1},
        {"*/ */\n", -1}, {"/ * apart\n", 0},       {"**/\n", -1},     {"/**\n", 1},
        {"*\n", 0},       {"/\n", 0},               {"a /* b */ c /*", 0},
    };
    for (const auto& [line, change] : cases) {
        EXPECT_EQ(next_comment_depth(0, line), change) << line;
        // Starting from 3 shows that the change is added to the depth passed in; the -1 results
        // from 0 show that it is not held at zero.
        EXPECT_EQ(next_comment_depth(3, line), 3 + change) << line;
    }
    // Random lines of slashes, stars and letters against the definition.
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        std::string line(static_cast<std::size_t>(rng() % 12), 'a');
        for (char& c : line) c = "/*a"[rng() % 3];
        const int expected = (line.find("/*") != std::string::npos ? 1 : 0) - (line.find("*/") != std::string::npos ? 1 : 0);
        ASSERT_EQ(next_comment_depth(0, line), expected) << line;
    }
}

// What is no code: the comments, and where nesting compilers would read more of a line as one,
// that too, to the end of the line where the readings part; a nested reading that never closes
// is no reading of the file.
TEST(NonCodeSpans, AreTheCommentsAndWhatNestingMayHide) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a(); /* c */ b(\"x\"); // d\n", {"/* c */", "// d"}},
        {"/* a /* b */ c */ pl(\"x\");\nok(\"y\");\n", {"/* a /* b */ c */ pl(\"x\");"}},
        {"/* a\n/* b */ pl(\"x\");\n*/ pl(\"y\"); /* e */\nok(\"z\");\n",
         {"/* a\n/* b */ pl(\"x\");\n*/ pl(\"y\"); /* e */"}},
        {"/* see *.c /* old */ pl(\"x\");\n/* e */\n", {"/* see *.c /* old */", "/* e */"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::vector<std::string> found;
        // The end of a span is exclusive, and the expected texts show that the closing newline
        // stays outside.
        for (const literal_span& span : non_code_spans(text)) found.push_back(text.substr(span.begin, span.end - span.begin));
        EXPECT_EQ(found, expected);
    }
}

}  // namespace
}  // namespace kaldero
