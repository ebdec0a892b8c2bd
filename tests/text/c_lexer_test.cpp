#include "text/c_lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kaldero {
namespace {

// The literals of the line as texts, which reads better in a table than offsets.
std::vector<std::string> literals_of(const std::string& line) {
    std::vector<std::string> found;
    for (const literal_span& span : string_literal_spans(line)) {
        EXPECT_LT(span.begin, span.end);
        EXPECT_LE(span.end, line.size());
        found.push_back(line.substr(span.begin, span.end - span.begin));
    }
    return found;
}

struct lexer_case {
    std::string line;
    std::vector<std::string> literals;
};

TEST(StringLiteralSpans, ListsWholeLiteralsAsACompilerReadsTheText) {
    const lexer_case cases[] = {
        {"pl(\"Hello\");\n", {"\"Hello\""}},
        {"f(\"ab\", \"cd\");\n", {"\"ab\"", "\"cd\""}},
        {"s = \"\";\n", {"\"\""}},
        {"no literal here;\n", {}},
        {"", {}},
        // Escapes: a quote escaped inside a literal does not close it, an escaped backslash does
        // not escape the quote behind it.
        {"p(\"say \\\"hi\\\" now\");\n", {"\"say \\\"hi\\\" now\""}},
        {"p(\"a\\\\\", \"b\");\n", {"\"a\\\\\"", "\"b\""}},
        // Character constants are skipped, whatever they hold.
        {"if (c == '\"') s = \"quote\";\n", {"\"quote\""}},
        {"c = '\\''; s = \"after\";\n", {"\"after\""}},
        {"c = '\\\\'; s = \"x\";\n", {"\"x\""}},
        // Comment markers inside a literal are text; a literal inside a comment is not one.
        {"s = \"a//b\"; // and \"c\"\n", {"\"a//b\""}},
        {"s = \"a/*b\"; t = \"c*/d\";\n", {"\"a/*b\"", "\"c*/d\""}},
        {"// \"only a comment\"\n", {}},
        {"/* \"no\" */ s = \"yes\";\n", {"\"yes\""}},
        {"s = \"a\"; /* \"b\" still open\n", {"\"a\""}},
        {"/*/ \"in comment\" */ \"out\"\n", {"\"out\""}},
        // A literal left open at the end of the line is none, even behind a continuation.
        {"s = \"abc\n", {}},
        {"f(\"ok\", \"open);\n", {"\"ok\""}},
        {"s = \"abc\\\n", {}},
        {"c = '\"; s = \"x\";\n", {}},
        // A prefix makes another kind of literal, which stays where it is.
        {"w = L\"wide\"; u = u8\"utf\"; s = \"n\";\n", {"\"n\""}},
        // A name glued to a literal is no prefix: two tokens, which the context calls joined.
        {"X_\"ab\" (\"cd\")\n", {"\"ab\"", "\"cd\""}},
        // The whole text is one: splices join lines, comments and literals span them.
        {"s = \"a\\\nb\";\n", {"\"a\\\nb\""}},
        {"/* \"x\n \" */ t = \"y\";\n", {"\"y\""}},
        {"s = \"a\" /\\\n* \"hidden\" *\\\n/ \"b\";\n", {"\"a\"", "\"b\""}},
        {"CAT(\"a\")\"b\"\n", {"\"a\"", "\"b\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(literals_of(c.line), c.literals);
    }
}

TEST(StringLiteralSpans, GivesOffsetsIntoTheLine) {
    EXPECT_EQ(string_literal_spans("f(\"ab\", \"cd\");"),
              (std::vector<literal_span>{{2, 6}, {8, 12}}));
}

// The comments as texts, plain and nested, and what the two readings tell of the text.
struct comment_case {
    std::string text;
    std::vector<std::string> plain;
    std::vector<std::string> nested;  // when it differs
    bool nested_closed;
};

std::vector<std::string> comments_of(const std::string& text, const comment_reading& reading) {
    std::vector<std::string> found;
    for (const literal_span& span : reading.spans) found.push_back(text.substr(span.begin, span.end - span.begin));
    return found;
}

TEST(ReadComments, FindsTheCommentsAsTheLexerPassesOverThem) {
    const comment_case cases[] = {
        {"a(); /* c */ b(); // d\n", {"/* c */", "// d"}, {}, true},
        {"s = \"/* no */\"; c = '\"'; /* \"yes\" */\n", {"/* \"yes\" */"}, {}, true},
        {"x /\\\n* spliced *\\\n/ y\n", {"/\\\n* spliced *\\\n/"}, {}, true},
        {"/* open to the end\n", {"/* open to the end\n"}, {}, false},
        {"/*/ still */ x\n", {"/*/ still */"}, {}, true},
        {"/* a /* b */ c */ d\n", {"/* a /* b */"}, {"/* a /* b */ c */"}, true},
        {"/* a /* b */ c\n", {"/* a /* b */"}, {"/* a /* b */ c\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const comment_reading plain = read_comments(c.text);
        EXPECT_EQ(comments_of(c.text, plain), c.plain);
        const comment_reading nested = read_comments(c.text, true);
        EXPECT_EQ(comments_of(c.text, nested), c.nested.empty() ? c.plain : c.nested);
        EXPECT_EQ(nested.closed, c.nested_closed);
        EXPECT_EQ(plain.holds_opener, !c.nested.empty());
    }
    // The lexer's literals never stand in a comment it reports, on random bytes either.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text(static_cast<std::size_t>(rng() % 24), ' ');
        for (char& ch : text) ch = "/*\"'\\\nab"[rng() % 8];
        const comment_reading reading = read_comments(text);
        for (const literal_span& literal : string_literal_spans(text))
            for (const literal_span& comment : reading.spans)
                ASSERT_TRUE(literal.end <= comment.begin || comment.end <= literal.begin) << text;
    }
}

}  // namespace
}  // namespace kaldero
