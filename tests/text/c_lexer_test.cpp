#include "text/c_lexer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kaldero
