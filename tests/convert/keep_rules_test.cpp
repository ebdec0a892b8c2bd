// Literals that the candidate filter lets through but whose place would break the build or the
// texts at run time: each stays, whole, with a "Kept" line in the log; what is safe still moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "platform/clock.h"
#include "tests/convert/store_fixture.h"
#include "tests/support/clang_oracle.h"
#include "tests/support/random_c_tree.h"

namespace kaldero::testing {
namespace {

const std::string header = "/*** Compiled by KALDERO v5.15b on 01/20/94 14:05:09 ***/\n";

struct rule_case {
    const char* name;
    std::string source;    // LF line ends; the string file holds one record to begin with
    std::string written;   // the converted file behind the header; empty: left as it is
    std::vector<std::string> log;  // the lines between "Processing" and the summary
};

std::string in_function(const std::string& body) { return "void f(void)\n{\n" + body + "}\n"; }

// What the fixtures use, declared, so that clang judges whole calls and not error recovery.
const std::string declarations =
    "extern char *s, *p, *q, *wds[], *a[], *version;\n"
    "extern int c, n;\n"
    "struct rec { char *f; };\n"
    "extern struct rec r;\n";

class converted_file : public store_run {
public:
    explicit converted_file(const std::string& source, int record_length = 100)
        : store_run({"Old text"}, record_length) {
        platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
        tree().write("SRC/T.C", source);
        result = convert_file(pass(), 3, "SRC\\T.C").exit_code();
    }
    std::string written() const { return tree().read("SRC/T.C"); }
    // The log lines of the literals: from behind "Processing" to in front of the summary.
    std::vector<std::string> literal_lines() {
        std::vector<std::string> lines = log_lines();
        std::vector<std::string> out;
        for (std::size_t i = 1; i < lines.size() && lines[i].rfind("Total items", 0) != 0; ++i)
            out.push_back(lines[i]);
        return out;
    }
    int result = -1;
};

const rule_case rule_cases[] = {
    // What moves: a text used at once as (part of) one argument of a call.
    {"argument", in_function("  pl(\"Hello\");\n"), in_function("  pl(get_stringx(4,2));\n"),
     {"Add @2    \"Hello\""}},
    {"two calls in one condition", in_function("  if (strcmp(s,\"abc1\")||strcmp(s,\"def2\")) x();\n"),
     in_function("  if (strcmp(s,get_stringx(4,2))||strcmp(s,get_stringx(4,3))) x();\n"),
     {"Add @2    \"abc1\"", "Add @3    \"def2\""}},
    {"both branches of ?:", in_function("  outstr(x ? \"Yes!\" : \"Nope\");\n"),
     in_function("  outstr(x ? get_stringx(4,2) : get_stringx(4,3));\n"),
     {"Add @2    \"Yes!\"", "Add @3    \"Nope\""}},
    {"after a format", in_function("  printf(\"%s\", \"text\");\n"),
     in_function("  printf(\"%s\", get_stringx(4,2));\n"), {"Add @2    \"text\""}},
    {"return of a call", in_function("  return g(\"text\");\n"), in_function("  return g(get_stringx(4,2));\n"),
     {"Add @2    \"text\""}},
    {"result of a call assigned", in_function("  n = strlen(\"abcd\");\n"),
     in_function("  n = strlen(get_stringx(4,2));\n"), {"Add @2    \"abcd\""}},
    // joined
    {"joined on one line", in_function("  pl(\"Hello \" \"world\");\n"), "",
     {"Kept (joined) \"Hello \"", "Kept (joined) \"world\""}},
    {"joined across lines", in_function("  puts(\" a\\n\"\n       \" b b\");\n"), "",
     {"Kept (joined) \" b b\""}},
    {"joined with a macro", in_function("  pl(\"v\" VERSION);\n  pl(NAME \"vers\");\n"), "",
     {"Kept (joined) \"vers\""}},
    {"joined in a define", "#define A \"one\" \"more text\"\n", "", {"Kept (joined) \"more text\""}},
    // directive
    {"continued define", "#define MSG \\\n  pl(\"hello\")\n", "", {"Kept (directive) \"hello\""}},
    {"pragma", "# pragma message(\"note this\")\n", "", {"Kept (directive) \"note this\""}},
    // constant
    {"file scope", "char *version = \"1.0 beta\";\n", "", {"Kept (constant) \"1.0 beta\""}},
    {"file-scope table", "char *dirs[]={\"dls1\",\"data\"};\n", "",
     {"Kept (constant) \"dls1\"", "Kept (constant) \"data\""}},
    {"brace initializer", in_function("  char *names[]={\"TwoColor\",\"Filtered\"};\n"), "",
     {"Kept (constant) \"TwoColor\"", "Kept (constant) \"Filtered\""}},
    {"static", in_function("  static char *s = \"kept\";\n"), "", {"Kept (constant) \"kept\""}},
    {"array", in_function("  char s[] = \"array\";\n"), "", {"Kept (constant) \"array\""}},
    {"sizeof", in_function("  n = sizeof(\"abcd\");\n"), "", {"Kept (constant) \"abcd\""}},
    // stored
    {"assignment", in_function("  p = \"else\";\n  a[0] = c ? \"case\" : \"loop\";\n"), "",
     {"Kept (stored) \"else\"", "Kept (stored) \"case\"", "Kept (stored) \"loop\""}},
    {"cast and offset", in_function("  r.f = (char *)\"cast\";\n  p = \"plus\" + 1;\n"), "",
     {"Kept (stored) \"cast\"", "Kept (stored) \"plus\""}},
    {"initializer", in_function("  char *temp=\"04261537\";\n"), "", {"Kept (stored) \"04261537\""}},
    {"return", in_function("  return \"done\";\n"), "", {"Kept (stored) \"done\""}},
    // shared
    {"two arguments", in_function("  rename(\"domdata.pot\",\"domdata.exe\");\n"),
     in_function("  rename(get_stringx(4,2),\"domdata.exe\");\n"),
     {"Add @2    \"domdata.pot\"", "Kept (shared) \"domdata.exe\""}},
    {"later arguments over lines",
     in_function("  stuff_in(s, \"aaaa\", x,\n           \"bbbb\", \"cccc\");\n"),
     in_function("  stuff_in(s, get_stringx(4,2), x,\n           \"bbbb\", \"cccc\");\n"),
     {"Add @2    \"aaaa\"", "Kept (shared) \"bbbb\"", "Kept (shared) \"cccc\""}},
    {"nested call", in_function("  pr(g(\"inner\"), \"outer\");\n"), in_function("  pr(g(get_stringx(4,2)), \"outer\");\n"),
     {"Add @2    \"inner\"", "Kept (shared) \"outer\""}},
    {"a fetch there already", in_function("  pr(get_stringx(4,9), \"later\");\n"), "",
     {"Kept (shared) \"later\""}},
    {"a format in the first argument", in_function("  printf(\"%s %s\", \"abcd\", \"efgh\");\n"),
     in_function("  printf(\"%s %s\", get_stringx(4,2), \"efgh\");\n"),
     {"Add @2    \"abcd\"", "Kept (shared) \"efgh\""}},
    // Lines a per-line view would take apart stay whole.
    {"behind a literal continued by backslash-newline", in_function("  pl(\"Hello \\\nworld!\"); pr(\"xyz1\");\n"),
     in_function("  pl(\"Hello \\\nworld!\"); pr(get_stringx(4,2));\n"), {"Add @2    \"xyz1\""}},
    {"after a comment with a quote",
     in_function("  /* it's \"open\n  */ pl(\"after the comment\");\n"),
     in_function("  /* it's \"open\n  */ pl(get_stringx(4,2));\n"), {"Add @2    \"after the comment\""}},
    {"comment over lines with quotes", in_function("  /* one \"\n  pl(\"not code\");\n  two \" */\n"), "", {}},
};

TEST(KeepRules, EachPlaceKeepsOrMovesItsLiteral) {
    for (const rule_case& c : rule_cases) {
        SCOPED_TRACE(c.name);
        converted_file run(c.source);
        ASSERT_EQ(run.result, 0);
        if (c.written.empty()) {
            EXPECT_EQ(run.written(), c.source);
            EXPECT_FALSE(run.tree().exists("SRC/T.ORG"));
        } else {
            EXPECT_EQ(run.written(), header + c.written);
            EXPECT_TRUE(builds_as_before(declarations + c.source, declarations + run.written()));
        }
        EXPECT_EQ(run.literal_lines(), c.log);
        // A second pass over the result moves nothing more.
        if (!c.written.empty()) {
            const std::string once = run.written();
            ASSERT_EQ(convert_file(run.pass(), 3, "SRC\\T.C").exit_code(), 0);
            EXPECT_EQ(run.written(), once);
        }
    }
}

TEST(KeepRules, TooLongIsMeasuredAgainstTheRecordLength) {
    // Records of 12 bytes hold 11 characters.
    converted_file run(in_function("  pl(\"eleven char\");\n  pl(\"twelve chars\");\n"), 12);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.written(), header + in_function("  pl(get_stringx(4,2));\n  pl(\"twelve chars\");\n"));
    EXPECT_EQ(run.literal_lines(),
              (std::vector<std::string>{"Add @2    \"eleven char\"", "Kept (too long) \"twelve chars\""}));
    EXPECT_TRUE(builds_as_before(run.tree().read("SRC/T.ORG"), run.written()));
    // Too long comes first, and the log shows a long text cut as every message does.
    const std::string long_text(70, 'x');
    converted_file joined(in_function("  p = \"" + long_text + "\" NAME;\n"), 12);
    EXPECT_EQ(joined.literal_lines(),
              (std::vector<std::string>{"Kept (too long) \"" + long_text.substr(0, 62) + "\xAF>"}));
}

// Random sources mixing every place a literal can stand in, converted whole: clang finds the
// result as the original, with every fetched text used at once, after a second pass too.
TEST(KeepRules, GeneratedSourcesBuildAsBeforeAfterConversion) {
    int moved = 0;
    int kept = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string source = random_c_file(seed, 300, seed % 2 == 0);
        converted_file run(source);
        ASSERT_EQ(run.result, 0);
        const std::string written = run.written();
        EXPECT_TRUE(builds_as_before(source, written));
        for (const std::string& line : run.literal_lines()) {
            moved += line.rfind("Add @", 0) == 0 || line.rfind("Dup @", 0) == 0;
            kept += line.rfind("Kept (", 0) == 0;
        }
        // Every literal was judged the first time: a second pass finds nothing more to move.
        ASSERT_EQ(convert_file(run.pass(), 3, "SRC\\T.C").exit_code(), 0);
        EXPECT_EQ(run.written(), written);
    }
    // The sources must really move texts and keep others, or the check proves little.
    EXPECT_GT(moved, 100);
    EXPECT_GT(kept, 100);
}

}  // namespace
}  // namespace kaldero::testing
