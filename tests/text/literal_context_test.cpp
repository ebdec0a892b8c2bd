// The place of each literal in a whole file: which places keep it, and the calls around it.
#include "text/literal_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaldero {
namespace {

// "text:reason" for each literal, the reason empty where the place lets it move.
std::vector<std::string> placed(const std::string& source) {
    std::vector<std::string> out;
    for (const placed_literal& l : place_literals(source))
        if (!l.fetch) out.push_back(source.substr(l.begin, l.end - l.begin) + ":" + keep_reason_word(l.reason));
    return out;
}

struct place_case {
    const char* name;
    std::string source;
    std::vector<std::string> literals;
};

std::string in_function(const std::string& body) { return "void f(void)\n{\n" + body + "}\n"; }

TEST(PlaceLiterals, KeepsWhatTheFileNeedsWhereItStands) {
    const place_case cases[] = {
        // What moves: a text used at once, as (part of) one argument of a call.
        {"call argument", in_function("    pl(\"Hello\");\n"), {"\"Hello\":"}},
        {"two calls joined by ||", in_function("    if (strcmp(s,\"abc\")||strcmp(s,\"def\")) x();\n"),
         {"\"abc\":", "\"def\":"}},
        {"both branches", in_function("    outstr(x ? \"Yes\" : \"No\");\n"), {"\"Yes\":", "\"No\":"}},
        {"return of a call", in_function("    return f(\"text\");\n"), {"\"text\":"}},
        {"assigned result of a call", in_function("    n = strlen(\"abc\");\n"), {"\"abc\":"}},
        {"K&R definition", "int f(a)\nchar *a;\n{\n    pl(\"old style\");\n}\n", {"\"old style\":"}},
        {"Borland words", "void interrupt far handler(void)\n{\n    pl(\"irq\");\n}\n", {"\"irq\":"}},
        {"case body", in_function("    switch (c) {\n    case 1: pl(\"one\"); break;\n    }\n"),
         {"\"one\":"}},
        {"if then return", in_function("    if (x) pl(\"a\"); else return \"b\";\n"),
         {"\"a\":", "\"b\":stored"}},
        // Joined: literals and macros beside each other, across lines, through #if lines.
        {"two literals", in_function("    pl(\"Hello \" \"world\");\n"), {"\"Hello \":joined", "\"world\":joined"}},
        {"across lines", in_function("    puts(\" a\\n\"\n         \" b\");\n"),
         {"\" a\\n\":joined", "\" b\":joined"}},
        {"macro name", in_function("    pl(\"v\" VERSION);\n    pl(NAME \"x\");\n"),
         {"\"v\":joined", "\"x\":joined"}},
        {"keyword is no name", in_function("    return \"x\";\n"), {"\"x\":stored"}},
        {"through conditional lines",
         in_function("    pl(\n#ifdef X\n    \"a\"\n#else\n    \"b\"\n#endif\n    );\n"),
         {"\"a\":joined", "\"b\":joined"}},
        {"a define separates", in_function("    pl(\"a\"\n#define Q 1\n    );\n    pl(\"b\");\n"),
         {"\"a\":", "\"b\":"}},
        {"inside a define", "#define A \"one\" \"more text\"\n", {"\"one\":joined", "\"more text\":joined"}},
        {"macro name of a define is no neighbour", "#define A \"one\"\n#define B(x) \"two\"\n",
         {"\"one\":directive", "\"two\":directive"}},
        {"define beside code", "#define A \"one\"\n" + in_function("    pl(\"two\");\n"),
         {"\"one\":directive", "\"two\":"}},
        // Directive lines, with their continuation lines and comments in front.
        {"include", "# include \"vars.h\"\n", {"\"vars.h\":directive"}},
        {"continued define", "#define MSG \\\n    pl(\"hello\")\n", {"\"hello\":directive"}},
        {"comment before the hash", "/* note */ #pragma message(\"hi\")\n", {"\"hi\":directive"}},
        {"error line", "#error \"no\"\n", {"\"no\":directive"}},
        // Constants.
        {"file scope", "char *version = \"1.0 beta\";\n", {"\"1.0 beta\":constant"}},
        {"file-scope table", "char *dirs[]={\"dls\",\"data\"};\n", {"\"dls\":constant", "\"data\":constant"}},
        {"brace initializer in a function", in_function("    char *names[]={\"TwoColor\",\"Filtered\"};\n"),
         {"\"TwoColor\":constant", "\"Filtered\":constant"}},
        {"static declaration", in_function("    static char *s = \"kept\";\n"), {"\"kept\":constant"}},
        {"array initializer", in_function("    char s[] = \"array\";\n    char t[10] = \"array2\";\n"),
         {"\"array\":constant", "\"array2\":constant"}},
        {"sizeof", in_function("    n = sizeof(\"abcd\");\n    m = sizeof \"efgh\";\n"),
         {"\"abcd\":constant", "\"efgh\":constant"}},
        {"case label", in_function("    switch (c) { case \"x\"[0]: break; }\n"), {"\"x\":constant"}},
        {"struct initializer", in_function("    struct s v = { 1, \"one\" };\n"), {"\"one\":constant"}},
        // Stored: the value would be kept.
        {"assignment", in_function("    p = \"x\";\n    a[0] = c ? \"x\" : \"y\";\n"),
         {"\"x\":stored", "\"x\":stored", "\"y\":stored"}},
        {"cast and offset", in_function("    s.f = (char *)\"cast\";\n    p = \"plus\" + 1;\n"),
         {"\"cast\":stored", "\"plus\":stored"}},
        {"compound assignment", in_function("    p += *\"abc\";\n"), {"\"abc\":stored"}},
        {"initializer", in_function("    char *t = \"x\";\n    char *a = \"a\", *b = \"b\";\n"),
         {"\"x\":stored", "\"a\":stored", "\"b\":stored"}},
        {"colour table", in_function("    char *temp=\"04261537\";\n"), {"\"04261537\":stored"}},
        {"return", in_function("    return c ? \"a\" : \"b\";\n"), {"\"a\":stored", "\"b\":stored"}},
        {"assignment inside a call", in_function("    f(p = \"x\");\n"), {"\"x\":stored"}},
        {"stored pointers", in_function("    wds[0]=\"else\"; wds[1]=\"case\";\n"),
         {"\"else\":stored", "\"case\":stored"}},
        // Stored through parentheses and casts: a type name, a typedef's name, a cast of a
        // parenthesised literal; a call through a parenthesised name stays a call.
        {"casts of parentheses", in_function("    s.f = (char *)(\"abcd\");\n    p = (LPSTR)((\"efgh\"));\n"
                                             "    p = ((char far *)(\"ijkl\"));\n    pl((char *)(\"mnop\"));\n"),
         {"\"abcd\":stored", "\"efgh\":stored", "\"ijkl\":stored", "\"mnop\":"}},
        {"not casts", in_function("    n = (*fp)(\"abcd\");\n    n = (f(x))(\"efgh\");\n"),
         {"\"abcd\":", "\"efgh\":"}},
        // Macro: an argument of a function-like macro of the file, defined before or after.
        {"macro arguments", "#define SAY(x) pl(\"Prefix \" x)\n" +
                                in_function("    SAY(\"one\");\n    n = LEN(f(\"two\"));\n    LEN2 (\"three\");\n") +
                                "#define LEN(x) (sizeof(x)-1)\n#undef LEN\n#define LEN2(x) x\n#define OBJ (x)\n" +
                                in_function("    OBJ(\"four\");\n"),
         {"\"Prefix \":joined", "\"one\":macro", "\"two\":macro", "\"three\":macro", "\"four\":"}},
        {"macro comes before constant and stored", "#define M(x) x\nchar *v = M(\"abcd\");\n" +
                                                       in_function("    p = M(\"efgh\");\n"),
         {"\"abcd\":macro", "\"efgh\":macro"}},
        // Address: compared, subtracted, its address taken; a character of it is no address.
        {"address operands",
         in_function("    n = strchr(\"ABCDEFGH\", c) - \"ABCDEFGH\";\n    if (q == (char *)(\"abcd\")) x();\n"
                     "    if (\"efgh\" != q) x();\n    g(&\"ijkl\");\n    if (\"mnop\" < q || q >= \"qrst\") x();\n"),
         {"\"ABCDEFGH\":derived", "\"ABCDEFGH\":address", "\"abcd\":address", "\"efgh\":address",
          "\"ijkl\":address", "\"mnop\":address", "\"qrst\":address"}},
        {"no address", in_function("    if (*\"abcd\" == c || \"efgh\"[1] == c) x();\n    n = f(\"ijkl\") - 1;\n"
                                   "    if (strcmp(q, \"mnop\") == 0) x();\n"),
         {"\"abcd\":", "\"efgh\":", "\"ijkl\":", "\"mnop\":"}},
        // Derived: a pointer into the literal stored, returned or initializing.
        {"derived pointers",
         in_function("    p = strchr(\"Find a char\", c);\n    return _fstrstr(q, \"abcd\");\n"
                     "    char *t = (char *)memchr(\"efgh\", c, 4);\n    r.f = strtok(\"ijkl\", \"mnop\");\n"),
         {"\"Find a char\":derived", "\"abcd\":derived", "\"efgh\":derived", "\"ijkl\":derived",
          "\"mnop\":derived"}},
        {"derived used at once", in_function("    if (strchr(\"abcd\", c)) x();\n    pl(strrchr(\"efgh\", c));\n"
                                             "    n = strlen(strpbrk(\"ijkl\", q));\n    p = f(strchr(\"mnop\", c));\n"),
         {"\"abcd\":", "\"efgh\":", "\"ijkl\":", "\"mnop\":"}},
        // Trigraphs; a question mark pair before any other character is none.
        {"trigraphs", in_function("    pl(\"What?\?!\");\n    pl(\"a ?\?= b\");\n    pl(\"why?? not\");\n"),
         {"\"What?\?!\":trigraph", "\"a ?\?= b\":trigraph", "\"why?? not\":"}},
        // Conditional compilation does not throw the braces off.
        {"two function heads",
         "#ifdef ANSI\nvoid f(int a) {\n#else\nvoid f(a) int a; {\n#endif\n    pl(\"in body\");\n}\n"
         "char *after = \"at file scope\";\n",
         {"\"in body\":", "\"at file scope\":constant"}},
        {"braces in both branches",
         in_function("#if X\n    if (a) {\n#else\n    if (b) {\n#endif\n        pl(\"inner\");\n    }\n") +
             "char *g = \"outer\";\n",
         {"\"inner\":", "\"outer\":constant"}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placed(c.source), c.literals) << c.source;
    }
}

TEST(PlaceLiterals, ReadsTheFileAsACompilerDoes) {
    const place_case cases[] = {
        // A literal continued with backslash-newline is one literal over two lines.
        {"spliced literal", in_function("    pl(\"Hello \\\nworld!\"); pr(\"xyz1\");\n"),
         {"\"Hello \\\nworld!\":", "\"xyz1\":"}},
        // Blanks between the backslash and the line end still splice, as compilers read it.
        {"spliced with blanks", in_function("    pl(\"Hello \\  \nworld!\"); pr(\"%s\");\n"),
         {"\"Hello \\  \nworld!\":spliced", "\"%s\":"}},
        {"spliced with a tab and CR LF", in_function("    pl(\"Hello \\\t\r\nworld!\");\n"),
         {"\"Hello \\\t\r\nworld!\":spliced"}},
        {"multi-line comment with a quote", in_function("    /* say \"hi\n       there */ pl(\"abcd\");\n"),
         {"\"abcd\":"}},
        {"quote in a line comment", in_function("    // it's \"x\n    pl(\"abcd\");\n"), {"\"abcd\":"}},
        {"character constants", in_function("    if (c == '\"') pl(\"quote\");\n"), {"\"quote\":"}},
        {"prefixed literals stay out", in_function("    w(L\"wide\"); pl(\"plain\");\n"), {"\"plain\":"}},
        {"escaped quotes", in_function("    pl(\"say \\\"hi\\\"\");\n"), {"\"say \\\"hi\\\"\":"}},
        {"unclosed literal", in_function("    pl(\"open);\n    pl(\"next\");\n"), {"\"next\":"}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placed(c.source), c.literals) << c.source;
    }
}

TEST(PlaceLiterals, NamesTheCallsAndArgumentsAroundEachLiteral) {
    const std::string source =
        in_function("    f(a, g(\"x\", \"y\"), \"z\");\n    f(\"w\");\n    h(\"v\", get_stringx(4,1));\n");
    const auto literals = place_literals(source);
    ASSERT_EQ(literals.size(), 6u);
    EXPECT_TRUE(literals[5].fetch);
    EXPECT_EQ(source.substr(literals[5].begin, literals[5].end - literals[5].begin), "get_stringx");
    auto places = [](const placed_literal& l) {
        std::vector<std::pair<int, int>> out;
        for (const call_place& p : l.calls) out.emplace_back(p.call, p.argument);
        return out;
    };
    using places_t = std::vector<std::pair<int, int>>;
    // Calls are numbered in the order they open; the function's own head "f(void)" is call 0.
    EXPECT_EQ(places(literals[0]), (places_t{{2, 0}, {1, 1}}));
    EXPECT_EQ(places(literals[1]), (places_t{{2, 1}, {1, 1}}));
    EXPECT_EQ(places(literals[2]), (places_t{{1, 2}}));
    EXPECT_EQ(places(literals[3]), (places_t{{3, 0}}));

    // Moved texts may stand in one argument of a call only, the first that has one.
    argument_claims claims;
    ASSERT_TRUE(claims.allows(literals[0]));
    claims.claim(literals[0]);
    EXPECT_FALSE(claims.allows(literals[1]));  // g's second argument
    EXPECT_FALSE(claims.allows(literals[2]));  // f's third argument
    EXPECT_TRUE(claims.allows(literals[3]));   // another call
    // A text fetched already holds its argument: a literal in another argument stays.
    claims.claim(literals[5]);
    EXPECT_FALSE(claims.allows(literals[4]));
}

TEST(PlaceLiterals, SurvivesUnbalancedAndOddInput) {
    // Stray closers, unclosed openers and bytes of any value give places, never a crash; what
    // follows an unclosed function still counts as inside it.
    const std::string inputs[] = {
        "}}}) ] pl(\"a\");", "void f() { ((((( pl(\"abc\")", "#if\n#else\n#else\n#endif\n#endif\n\"x\"",
        std::string("\xFF\x00\"\x01\"", 5), "'", "\"", "/*", "#", "\\", "a\\\n\"b\\\n\"",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        for (const placed_literal& l : place_literals(input)) {
            EXPECT_LT(l.begin, l.end);
            EXPECT_LE(l.end, input.size());
        }
    }
    EXPECT_EQ(placed("}}}) ] pl(\"a\");"), (std::vector<std::string>{"\"a\":constant"}));
}

}  // namespace
}  // namespace kaldero
