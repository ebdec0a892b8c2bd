// Literals that the candidate filter lets through but whose place would break the build or the
// texts at run time: each stays, whole, with a "Kept" line in the log; what is safe still moves.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "platform/clock.h"
#include "tests/convert/store_fixture.h"
#include "tests/support/clang_oracle.h"
#include "tests/support/random_c_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "text/c_lexer.h"

namespace kaldero::testing {
namespace {

const std::string header = "/*** Compiled by KALDERO v5.15b on 01/20/94 14:05:09 ***/\n";

struct rule_case {
    const char* name;
    std::string source;    // LF line ends; the string file holds one record to begin with
    std::string written;   // the converted file behind the header; empty: left as it is
    std::vector<std::string> log;  // the lines between "Processing" and the summary
    header_texts headers = {};  // by the names they are included with; in SRC/ in upper case
};

std::string in_function(const std::string& body) { return "void f(void)\n{\n" + body + "}\n"; }

// What the fixtures use, declared, so that clang judges whole calls and not error recovery.
const std::string declarations =
    "extern char *s, *p, *q, *wds[], *a[], *version;\n"
    "extern int c, n;\n"
    "struct rec { char *f; };\n"
    "extern struct rec r;\n"
    "typedef char *LPSTR;\n"
    "char *strchr(const char *, int);\n"
    "void pl(char *);\n"
    "void outstr(char *);\n"
    "void pr(char *, ...);\n"
    "void x(void);\n";

class converted_file : public store_run {
public:
    explicit converted_file(const std::string& source, int record_length = 100,
                            const header_texts& headers = {})
        : store_run({"Old text"}, record_length) {
        platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
        for (const auto& [name, text] : headers) tree().write("SRC/" + to_upper_ascii(name), text);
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
    // macro: arguments of the file's function-like macros, defined before or after the use.
    {"macros of the file",
     "#define SAY(x) pl(\"Prefix \" x)\n#define LEN(x) (sizeof(x)-1)\n#define SHOUT(x) pl(x)\n" +
         in_function("  SAY(\"Hello\");\n  n = LEN(\"abcd\");\n  SHOUT(\"Loud text\");\n  pl(\"Moves\");\n") +
         "#undef SHOUT\n",
     "#define SAY(x) pl(\"Prefix \" x)\n#define LEN(x) (sizeof(x)-1)\n#define SHOUT(x) pl(x)\n" +
         in_function("  SAY(\"Hello\");\n  n = LEN(\"abcd\");\n  SHOUT(\"Loud text\");\n  pl(get_stringx(4,2));\n") +
         "#undef SHOUT\n",
     {"Kept (macro) \"Hello\"", "Kept (macro) \"abcd\"", "Kept (macro) \"Loud text\"", "Add @2    \"Moves\""}},
    // ... and of the headers included in quotes, found ignoring case, nested, in any branch.
    {"macros of the headers",
     "#include \"macros.h\"\n" + in_function("  TELL(\"Hello\");\n  SHOW(\"Shown\");\n  pl(\"Moves\");\n"),
     "#include \"macros.h\"\n" + in_function("  TELL(\"Hello\");\n  SHOW(\"Shown\");\n  pl(get_stringx(4,2));\n"),
     {"Kept (macro) \"Hello\"", "Kept (macro) \"Shown\"", "Add @2    \"Moves\""},
     {{"macros.h", "#ifndef MACROS_H\n#define MACROS_H\n#include \"More.h\"\n#define TELL(x) pl(\"> \" x)\n#endif\n"},
      {"More.h", "#ifdef OLD\n#define SHOW(x) pl(x)\n#else\n#define SHOW(x) outstr(x)\n#endif\n"}}},
    // constant, address, stored, derived: the first that applies is named.
    {"address", in_function("  n = strchr(\"ABCDEFGH\", c) - \"ABCDEFGH\";\n  if (q == (char *)\"abcd\") x();\n"
                            "  if (*\"efgh\" == c) pl(\"Moves\");\n"),
     in_function("  n = strchr(\"ABCDEFGH\", c) - \"ABCDEFGH\";\n  if (q == (char *)\"abcd\") x();\n"
                 "  if (*get_stringx(4,2) == c) pl(get_stringx(4,3));\n"),
     {"Kept (derived) \"ABCDEFGH\"", "Kept (address) \"ABCDEFGH\"", "Kept (address) \"abcd\"",
      "Add @2    \"efgh\"", "Add @3    \"Moves\""}},
    {"stored through casts of parentheses",
     in_function("  r.f = (char *)(\"abcd\");\n  p = (LPSTR)((\"efgh\"));\n  pl((char *)(\"ijkl\"));\n"),
     in_function("  r.f = (char *)(\"abcd\");\n  p = (LPSTR)((\"efgh\"));\n  pl((char *)(get_stringx(4,2)));\n"),
     {"Kept (stored) \"abcd\"", "Kept (stored) \"efgh\"", "Add @2    \"ijkl\""}},
    {"derived", in_function("  p = strchr(\"Find a char\", c);\n  if (strchr(\"abcdef\", c)) x();\n"),
     in_function("  p = strchr(\"Find a char\", c);\n  if (strchr(get_stringx(4,2), c)) x();\n"),
     {"Kept (derived) \"Find a char\"", "Add @2    \"abcdef\""}},
    // trigraph, before macro and stored.
    {"trigraph", "#define ID(x) x\n" + in_function("  pl(\"What?\?!\");\n  p = ID(\"Mark?\?=\");\n  pl(\"Why?? not\");\n"),
     "#define ID(x) x\n" + in_function("  pl(\"What?\?!\");\n  p = ID(\"Mark?\?=\");\n  pl(get_stringx(4,2));\n"),
     {"Kept (trigraph) \"What?\?!\"", "Kept (trigraph) \"Mark?\?=\"", "Add @2    \"Why?? not\""}},
    // spliced with blanks: never taken apart, logged without its splice; the line behind it
    // stays whole.
    {"spliced with blanks", in_function("  pl(\"Hello \\  \nworld!\"); pr(\"%s\");\n  pl(\"Moves too\");\n"),
     in_function("  pl(\"Hello \\  \nworld!\"); pr(\"%s\");\n  pl(get_stringx(4,2));\n"),
     {"Kept (spliced) \"Hello world!\"", "Add @2    \"Moves too\""}},
};

TEST(KeepRules, EachPlaceKeepsOrMovesItsLiteral) {
    KALDERO_NEEDS_CLANG();
    for (const rule_case& c : rule_cases) {
        SCOPED_TRACE(c.name);
        converted_file run(c.source, 100, c.headers);
        ASSERT_EQ(run.result, 0);
        if (c.written.empty()) {
            EXPECT_EQ(run.written(), c.source);
            EXPECT_FALSE(run.tree().exists("SRC/T.ORG"));
        } else {
            EXPECT_EQ(run.written(), header + c.written);
            EXPECT_TRUE(builds_as_before(declarations + c.source, declarations + run.written(), c.headers));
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
    KALDERO_NEEDS_CLANG();
    EXPECT_TRUE(builds_as_before(run.tree().read("SRC/T.ORG"), run.written()));
    // Too long comes first, and the log shows a long text cut as every message does.
    const std::string long_text(70, 'x');
    converted_file joined(in_function("  p = \"" + long_text + "\" NAME;\n"), 12);
    EXPECT_EQ(joined.literal_lines(),
              (std::vector<std::string>{"Kept (too long) \"" + long_text.substr(0, 62) + "\xAF>"}));
}

// What a converted file says, literal by literal: each literal as spelled, and each call's
// record text in quotes, counted.
std::multiset<std::string> literals_and_fetched(const std::string& converted, const std::string& strfile) {
    std::multiset<std::string> found;
    for (const literal_span& l : string_literal_spans(converted))
        found.insert(converted.substr(l.begin, l.end - l.begin));
    const std::string call = "get_stringx(4,";
    for (std::size_t at = converted.find(call); at != std::string::npos; at = converted.find(call, at + 1)) {
        const int m = std::stoi(converted.substr(at + call.size()));
        std::string record = strfile.substr(3 + static_cast<std::size_t>(m - 1) * 100, 100);
        found.insert("\"" + record.substr(0, record.find('\0')) + "\"");
    }
    return found;
}

// The literals of the original that the converted file lacks, both as spelled and as fetched.
std::vector<std::string> lost_literals(const std::string& original, const std::string& converted,
                                       const std::string& strfile) {
    std::multiset<std::string> found = literals_and_fetched(converted, strfile);
    std::vector<std::string> lost;
    for (const literal_span& l : string_literal_spans(original)) {
        auto it = found.find(original.substr(l.begin, l.end - l.begin));
        if (it == found.end()) lost.push_back(original.substr(l.begin, l.end - l.begin));
        else found.erase(it);
    }
    return lost;
}

// Random sources mixing every place a literal can stand in, with headers of macros, converted
// whole: clang finds the result as the original, with every fetched text used at once, after
// a second pass too, and every literal is still there, in the file or in its record.
TEST(KeepRules, GeneratedSourcesBuildAsBeforeAfterConversion) {
    KALDERO_NEEDS_CLANG();
    const header_texts headers = random_c_headers();
    std::map<std::string, int> seen;  // log lines by their first word, or the reason kept
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string source = random_c_file(seed, 300, seed % 2 == 0, true);
        converted_file run(source, 100, headers);
        ASSERT_EQ(run.result, 0);
        const std::string written = run.written();
        EXPECT_TRUE(builds_as_before(source, written, headers));
        EXPECT_EQ(lost_literals(source, written, run.strfile()), std::vector<std::string>{});
        for (const std::string& line : run.literal_lines())
            ++seen[line.rfind("Kept (", 0) == 0 ? line.substr(0, line.find(')') + 1) : line.substr(0, 3)];
        // Every literal was judged the first time: a second pass finds nothing more to move.
        ASSERT_EQ(convert_file(run.pass(), 3, "SRC\\T.C").exit_code(), 0);
        EXPECT_EQ(run.written(), written);
    }
    // The sources must really move texts and keep them for every reason, or the check proves
    // little.
    EXPECT_GT(seen["Add"] + seen["Dup"], 150);
    for (const char* reason : {"spliced", "trigraph", "joined", "macro", "constant", "address", "stored", "derived",
                               "shared"})
        EXPECT_GT(seen[std::string("Kept (") + reason + ")"], 0) << reason;
}

// A BBS tree as an operator has it: the sample's files and thirty more modules, most with
// CR LF lines, some named in lower case, all including "vars.h" (which includes "Fcns.h") for
// its macros, converted by the program itself. Each file builds as before.
TEST(KeepRules, ABbsTreeOfThirtyModulesBuildsAsBefore) {
    KALDERO_NEEDS_CLANG();
    temp_tree tree;
    copy_directory(std::filesystem::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
    const header_texts headers = random_c_headers();
    for (const auto& [name, text] : headers) tree.write("SRC/" + to_upper_ascii(name), text);
    std::vector<std::string> files = {"BBSUTL.C", "NEWUSER.C", "MSGBASE.C", "SYSOPF.C", "chat.c"};
    const char* const modules[] = {"BBS",     "CONIO",   "MSGBASE1", "MSGBASE2", "XFER",    "XFERSUB",
                                   "UEDIT",   "SYSOPF1", "COM",     "CONNECT1", "EXTRN",   "FCNS",
                                   "GFILES",  "LILO",    "MISCCMD", "MODEM",    "MULTINST", "NETSUP",
                                   "READMAIL", "SR",     "SRRCV",   "SRSEND",   "STUFF",   "SUBEDIT",
                                   "SUBXTR",  "UTILITY", "VOTE",    "XINIT",    "BATCH",   "SHRINK"};
    std::string list = tree.read("STR_FILE.LST");
    for (unsigned i = 0; i < std::size(modules); ++i) {
        std::string name = std::string(modules[i]) + ".C";
        if (i % 7 == 3) for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tree.write("SRC/" + name, random_c_file(100 + i, 150, i % 4 != 0, true));
        list += name + "\r\n";
        files.push_back(name);
    }
    tree.write("STR_FILE.LST", list);
    std::vector<std::string> originals;
    for (const std::string& f : files) originals.push_back(tree.read("SRC/" + f));

    EXPECT_EQ(run_kaldero(tree.root(), {"/A"}).exit_code, 1);  // makes CFILES.DAT
    const auto run = run_kaldero(tree.root(), {"/A"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string log = tree.read("KALDERO.LOG");
    for (const char* reason : {"macro", "derived", "address", "trigraph", "spliced"})
        EXPECT_NE(log.find(std::string("Kept (") + reason + ") \""), std::string::npos) << reason;

    // The judgments run side by side: each is two clang processes.
    std::vector<std::future<oracle_verdict>> verdicts;
    for (std::size_t i = 0; i < files.size(); ++i)
        verdicts.push_back(std::async(std::launch::async, judge_conversion, originals[i],
                                      tree.read("SRC/" + files[i]), headers));
    int changed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        changed += tree.read("SRC/" + files[i]) != originals[i];
        const oracle_verdict verdict = verdicts[i].get();
        EXPECT_TRUE(verdict.ok) << verdict.explanation;
    }
    EXPECT_GT(changed, 25);
}

}  // namespace
}  // namespace kaldero::testing
