// The clang judge of converted files catches each way a conversion can break a build or a
// fetched text, and lets a safe conversion pass; the random C file it is run over is clean C89.
#include "tests/support/clang_oracle.h"
#include "tests/support/host.h"
#include "tests/support/random_c_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace kaldero::testing {
namespace {

const std::string prototypes =
    "int printf(const char *, ...);\n"
    "int rename(const char *, const char *);\n"
    "unsigned long strlen(const char *);\n"
    "void pl(char *);\n"
    "char *lookup(char *, char *);\n"
    "char *strchr(const char *, int);\n";

// A converted file starts with one comment line more than its original.
const std::string marker = "/* converted */\n";

// Puts statements into a function that already has c, q, p and n, so a case can assign, compare or
// take a length without declaring anything. The body goes in as it stands, so each of its lines
// needs its own indentation and newline; without the last newline, "return q;" would join the
// final statement.
std::string function_of(const std::string& body) {
    return prototypes + "char *f(int c, char *q)\n{\n    char *p;\n    unsigned long n;\n" + body +
           "    return q;\n}\n";
}

// One conversion to judge, both sides being whole translation units. The original must build by
// itself, since findings such as "new warning" are measured against it.
struct oracle_case {
    const char* name;
    std::string original;
    std::string converted;
    const char* finding;  // a line of the explanation holds this; nullptr when it must pass
};

// Runs each pair through judge_conversion. The passing rows matter as much as the failing ones:
// they keep the judge from refusing a fetch that is used up within its own expression.
TEST(ClangOracle, JudgesEachConversion) {
    KALDERO_NEEDS_CLANG();
    // Neighbouring rows mark the borders of a rule. A fetch as printf's only argument passes, yet
    // the same line beside a late declaration must still report that warning. Where the original
    // already has one such warning and the converted file two, the second counts as new, so
    // warnings have to be counted and not merely looked up by their text.
    const oracle_case cases[] = {
        {"moves used at once", function_of("    pl(\"Hello\");\n    n = strlen(\"abc\");\n"
                                           "    pl(c ? \"Yes\" : \"No\");\n    printf(\"%s\", \"text\");\n"
                                           "    pl(lookup(\"key\", q));\n"),
         marker + function_of("    pl(get_stringx(4,1));\n    n = strlen(get_stringx(4,2));\n"
                              "    pl(c ? get_stringx(4,3) : get_stringx(4,4));\n"
                              "    printf(get_stringx(4,5), \"text\");\n    pl(lookup(get_stringx(4,6), q));\n"),
         nullptr},
        {"only argument of printf", function_of("    printf(\"Hello\");\n"),
         marker + function_of("    printf(get_stringx(4,1));\n"), nullptr},
        {"other warnings still count beside it", function_of("    printf(\"Hello\");\n"),
         marker + function_of("    printf(get_stringx(4,1));\n    { n = 3; int d; }\n"),
         "new warning: mixing declarations and code"},
        {"return of a call", prototypes + "char *g(void) { return lookup(\"a\", \"b\"); }\n",
         marker + prototypes + "char *g(void) { return lookup(get_stringx(4,1), \"b\"); }\n", nullptr},
        {"one more of a warning the original has",
         function_of("    { n = 2; int b; }\n"),
         marker + function_of("    { n = 2; int b; }\n    { n = 3; int d; }\n"),
         "new warning: mixing declarations and code"},
        {"fetches in two arguments", function_of("    rename(\"a.dat\", \"b.dat\");\n"),
         marker + function_of("    rename(get_stringx(4,1), get_stringx(4,2));\n"),
         "call of rename has get_stringx in arguments 1, 2"},
        {"fetches in two arguments through a nested call",
         function_of("    printf(\"%s %s\", lookup(\"a\", q), \"b\");\n"),
         marker + function_of("    printf(\"%s %s\", lookup(get_stringx(4,1), q), get_stringx(4,2));\n"),
         "call of printf has get_stringx in arguments 2, 3"},
        {"assignment", function_of("    p = \"x\";\n"), marker + function_of("    p = get_stringx(4,1);\n"),
         "get_stringx is the value of an assignment (=)"},
        {"assignment through ?:", function_of("    p = c ? \"x\" : q;\n"),
         marker + function_of("    p = c ? get_stringx(4,1) : q;\n"), "value of an assignment (=)"},
        {"assignment through a cast", function_of("    p = (char *)\"x\";\n"),
         marker + function_of("    p = (char *)get_stringx(4,1);\n"), "value of an assignment (=)"},
        {"compound assignment", function_of("    n += *\"x\";\n"),
         marker + function_of("    n += *get_stringx(4,1);\n"), "value of an assignment (+=)"},
        {"initializer", prototypes + "void g(void) { char *t = \"x\"; pl(t); }\n",
         marker + prototypes + "void g(void) { char *t = get_stringx(4,1); pl(t); }\n",
         "line 8: get_stringx is the initializer of 't'"},
        {"return", prototypes + "char *g(void) { return \"x\"; }\n",
         marker + prototypes + "char *g(void) { return get_stringx(4,1); }\n",
         "get_stringx is the value of a return"},
        {"sizeof", function_of("    n = sizeof \"abc\";\n"), marker + function_of("    n = sizeof get_stringx(4,1);\n"),
         "get_stringx is the operand of sizeof"},
        {"file-scope initializer", prototypes + "char *version = \"1.0\";\n",
         marker + prototypes + "char *version = get_stringx(4,1);\n",
         "new error: initializer element is not a compile-time constant"},
        {"call after a literal", function_of("    pl(\"Hello \" \"world\");\n"),
         marker + function_of("    pl(\"Hello \" get_stringx(4,1));\n"), "new error: expected ')'"},
        {"pointers into a fetch used at once",
         function_of("    n = strlen(strchr(\"abc\", c));\n    if (strchr(\"def\", c)) pl(q);\n"),
         marker + function_of("    n = strlen(strchr(get_stringx(4,1), c));\n    if (strchr(get_stringx(4,2), c)) pl(q);\n"),
         nullptr},
        {"pointer into a fetch stored", function_of("    p = strchr(\"abc\", c);\n"),
         marker + function_of("    p = strchr(get_stringx(4,1), c);\n"),
         "a pointer into get_stringx's text is the value of an assignment (=)"},
        {"pointer into a fetch returned", prototypes + "char *g(int c) { return (char *)strchr(\"abc\", c); }\n",
         marker + prototypes + "char *g(int c) { return (char *)strchr(get_stringx(4,1), c); }\n",
         "a pointer into get_stringx's text is the value of a return"},
        {"fetch subtracted", function_of("    n = strchr(q, c) - \"abc\";\n"),
         marker + function_of("    n = strchr(q, c) - get_stringx(4,1);\n"),
         "the address of get_stringx's text is an operand of -"},
        {"fetch compared through a cast", function_of("    if (q == (char *)(\"abc\")) pl(q);\n"),
         marker + function_of("    if (q == (char *)(get_stringx(4,1))) pl(q);\n"),
         "the address of get_stringx's text is an operand of =="},
        {"a character of a fetch compared", function_of("    if (*\"abc\" == c) pl(q);\n"),
         marker + function_of("    if (*get_stringx(4,1) == c) pl(q);\n"), nullptr},
        {"broken token", function_of("    pl(\"Hello\");\n"), marker + function_of("    pl(get_stringx(4,1);\n"),
         "new error:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oracle_verdict verdict = judge_conversion(c.original, c.converted);
        if (c.finding == nullptr) {
            EXPECT_TRUE(verdict.ok) << verdict.explanation;
            // A pass must also be silent, so that a non-empty explanation can be relied on to mean
            // a finding.
            EXPECT_EQ(verdict.explanation, "");
        } else {
            EXPECT_FALSE(verdict.ok);
            // Only a part of the explanation is compared. That lets a row give a short prefix,
            // such as "new error:" for the broken token, where clang's further wording is of no
            // interest.
            EXPECT_NE(verdict.explanation.find(c.finding), std::string::npos) << verdict.explanation;
        }
    }
}

TEST(ClangOracle, ReadsBytesAsTheyAreWithCrLfAndCodePage437) {
    KALDERO_NEEDS_CLANG();
    // A box-drawing byte of code page 437 in a literal and a comment, CR LF line ends.
    std::string original = "void pl(char *);\r\n/* \xC4\xC4 */\r\nvoid f(void)\r\n{\r\n    pl(\"\xB0 x\");\r\n}\r\n";
    // The literal with the byte B0 is gone, but the comment keeps its two C4 bytes, so both texts
    // still hold bytes that are not valid UTF-8 when they reach clang.
    std::string converted = "/* converted */\r\nvoid pl(char *);\r\n/* \xC4\xC4 */\r\nvoid f(void)\r\n{\r\n"
                            "    pl(get_stringx(4,1));\r\n}\r\n";
    EXPECT_TRUE(builds_as_before(original, converted));
    // The same file with its call doubled into one that keeps the text is still caught.
    std::string stored = converted;
    // 21 is the length of "pl(get_stringx(4,1));", so exactly that statement is replaced. If the
    // converted text above changes, the searched text and this number must change with it; a text
    // not found makes replace throw.
    stored.replace(stored.find("pl(get_stringx(4,1));"), 21, "{ char *t = get_stringx(4,1); pl(t); }");
    EXPECT_FALSE(builds_as_before(original, stored));
}

// Needs no clang and so does not ask for one: the point is that a judge unable to run must refuse
// and not let conversions through unjudged.
TEST(ClangOracle, FailsLoudlyWithoutClang) {
    // Held in an optional so that the variable can be put back by reset() before the checks, while
    // both calls below still run with the bad path.
    std::optional<scoped_env> missing;
    missing.emplace("KALDERO_CLANG", "/nonexistent/clang");
    // Both sides get the same text, so a refusal cannot come from a difference between them.
    std::string same = function_of("    pl(\"x\");\n");
    oracle_verdict verdict = judge_conversion(same, same);
    clang_result alone = clang_diagnostics(same);
    missing.reset();
    EXPECT_FALSE(verdict.ok);
    EXPECT_NE(verdict.explanation.find("clang could not be run"), std::string::npos) << verdict.explanation;
    EXPECT_FALSE(alone.ran);
    // A run that never happened counts as having errors, so a caller that asks only has_errors
    // does not take the absence of diagnostics for a good build.
    EXPECT_TRUE(has_errors(alone));
}

TEST(RandomCFile, IsCleanC89AndTheSameForASeed) {
    KALDERO_NEEDS_CLANG();
    // The seeds cover all four pairings of the two switches: 1 and 17 give false and true, 2 gives
    // true and true, 3 gives false and false, 4242 gives true and false. Replacing a seed can lose
    // a pairing.
    for (unsigned seed : {1u, 2u, 3u, 17u, 4242u}) {
        SCOPED_TRACE(seed);
        const bool headers = seed % 3 != 0;
        std::string text = random_c_file(seed, 300, seed % 2 == 0, headers);
        // A second call with the same arguments must give the same bytes, otherwise a failure
        // reported for a seed could not be reproduced.
        EXPECT_EQ(text, random_c_file(seed, 300, seed % 2 == 0, headers));
        const header_texts included = headers ? random_c_headers() : header_texts{};
        clang_result result = clang_diagnostics(text, included);
        // Stops the test here, because without a run the loop over the diagnostics would prove
        // nothing.
        ASSERT_TRUE(result.ran) << result.failure;
        // Only the warnings its trigraphs, blank splices and compared literals are there to draw.
        for (const clang_diagnostic& d : result.diagnostics) {
            EXPECT_EQ(d.severity, "warning") << describe(result.diagnostics);
            EXPECT_TRUE(d.message.ends_with("[-Wtrigraphs]") || d.message.ends_with("[-Wbackslash-newline-escape]") ||
                        d.message.ends_with("[-Wstring-compare]"))
                << describe(result.diagnostics);
        }
        // Unchanged, it judges as building as before.
        EXPECT_TRUE(builds_as_before(text, text, included));
    }
    // Guards against a generator that ignores its seed, which the repeated call above would not
    // notice.
    EXPECT_NE(random_c_file(1, 300), random_c_file(2, 300));
}

TEST(RandomCFile, MixesTheConstructsALiteralStandsIn) {
    std::string text;
    // Sixteen files are joined because a single one need not hold every construct. The result is
    // only searched, not compiled, so clang is not needed.
    for (unsigned seed = 1; seed <= 16; ++seed) text += random_c_file(seed, 300, false, true);
    // Each entry is a piece of source text that must occur somewhere. "?\?" is two question marks,
    // written with an escape so that they cannot begin a trigraph in this file.
    const char* markers[] = {"static char *", "[] = {", "#define ", "#include ", "#ifdef DEBUG", "#else",
                             "#endif", "#error \"", " VERSION);", "PROMPT \"", " \\\n", "case sizeof \"",
                             "sizeof(\"", "? \"", "rename(\"", "p = \"", "(char *)\"", "wds[", "n += ", "return \"", "%%", "\\\"", "/* ",
                             // the places where a moved literal would change the program
                             "#include \"vars.h\"", "SAY(\"", "LEN(\"", "TELL(\"", "WIDTH(\"", "SHOW2(\"",
                             "p = strchr(\"", "memchr(\"", "= strstr(q, \"", "if (strchr(\"", "strlen(strstr(\"", ") - \"",
                             "q == \"", "\" != q", ">= (char *)(\"", "&\"", "(char *)(\"", "(LPSTR)((\"", "?\?", " \\  \n", " \\\t\n",
                             "/* \"", " /* \"); pl(", "if (c == '\"') pl(\""};
    for (const char* m : markers) EXPECT_NE(text.find(m), std::string::npos) << m;
}

// Every string literal outside comments and character constants made a call, as a converter that
// knows no C would do.
std::string convert_every_literal(const std::string& c) {
    std::string out;
    int record = 0;
    // The header does not advance i; each branch moves it past what it has consumed.
    for (size_t i = 0; i < c.size();) {
        // Tested before quotes, so a quote inside a comment does not open a literal.
        if (c.compare(i, 2, "/*") == 0) {
            size_t end = c.find("*/", i + 2);
            // A comment that is never closed takes the rest of the text.
            end = end == std::string::npos ? c.size() : end + 2;
            out.append(c, i, end - i);
            i = end;
        } else if (c[i] == '"' || c[i] == '\'') {
            size_t end = i + 1;
            while (end < c.size() && c[end] != c[i]) end += c[end] == '\\' ? 2 : 1;
            // Steps over the closing quote. The scan before it skips two characters at a
            // backslash: in "a\"b" end goes 1, 2, 4, 5 and becomes 6 here. For an unclosed literal
            // end lies beyond the text, where append stops at the last character and the loop
            // ends.
            ++end;
            // Records are numbered from 1. Adjacent literals become one call each, with nothing
            // between them, which is no longer valid C. Character constants are copied whole, so
            // '"' opens no string.
            if (c[i] == '"') out += "get_stringx(4," + std::to_string(++record) + ")";
            else out.append(c, i, end - i);
            i = end;
        } else {
            out += c[i++];
        }
    }
    return out;
}

TEST(ClangOracle, CatchesEveryKindOfFaultInARandomFileConvertedBlindly) {
    KALDERO_NEEDS_CLANG();
    std::string original = random_c_file(5, 400);
    oracle_verdict verdict = judge_conversion(original, marker + convert_every_literal(original));
    EXPECT_FALSE(verdict.ok);
    // All seven kinds must come out of one verdict, so neither the first finding nor a compile
    // error may end the judging. It also relies on seed 5 producing a place for each kind; a
    // change to the generator can upset that.
    for (const char* kind : {"new error: initializer element is not a compile-time constant", "new error: expected",
                             "has get_stringx in arguments", "is the value of an assignment (=)",
                             "is the initializer of", "is the value of a return", "is the operand of sizeof"}) {
        EXPECT_NE(verdict.explanation.find(kind), std::string::npos) << kind << "\n" << verdict.explanation;
    }
}

TEST(ClangOracle, JudgesAFileOfAFewHundredLinesQuickly) {
    KALDERO_NEEDS_CLANG();
    std::string text = random_c_file(7, 400);
    // Started after the text is generated, so only the judging is timed.
    auto start = std::chrono::steady_clock::now();
    const int runs = 5;
    for (int i = 0; i < runs; ++i) EXPECT_TRUE(builds_as_before(text, text));
    // The mean of five runs, in whole milliseconds, so a single slow start weighs a fifth: the
    // limit below allows 10 seconds for all five together.
    auto each = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) / runs;
    RecordProperty("judge_400_lines_ms", static_cast<int>(each.count()));
    // Far above what it takes (tens of milliseconds); a hundred fixtures must stay cheap.
    EXPECT_LT(each.count(), 2000);
}

}  // namespace
}  // namespace kaldero::testing
