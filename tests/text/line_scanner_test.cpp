#include "text/line_scanner.h"

#include <gtest/gtest.h>

#include <string>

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
    for (LinePieces p = split_at_quotes(text); !p.literal_text.empty(); p = split_at_quotes(text)) {
        bodies.push_back(p.literal_body);
        text = p.rest_text;
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(text, ");\n");
}

TEST(Unquote, DropsTheFirstAndLastCharacterWhateverTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"x\"", "x"}, {"\"\"", ""}, {"\"", ""}, {"", ""}, {"ab", ""}, {"(abc)", "abc"},
        {"\"abc\n", "abc"},
    };
    for (const auto& [literal, body] : cases) EXPECT_EQ(unquote(literal), body) << literal;
}

}  // namespace
}  // namespace kaldero
