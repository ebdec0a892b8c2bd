// The pass over one C file: what is written, what the string file and the log receive, and that
// the source is replaced only whole and only when something moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "driver/run_end.h"
#include "platform/clock.h"
#include "tests/support/failing_disk.h"
#include "platform/signals.h"
#include "preview/preview.h"
#include "report/report.h"
#include "strfile/strfile.h"
#include "tests/convert/store_fixture.h"
#include "tests/support/clang_oracle.h"
#include "tests/support/host.h"
#include "tests/support/run_program.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

const std::string header = "/*** Compiled by KALDERO v5.15b on 01/20/94 14:05:09 ***/";
const std::string dashes(74, '-');

// get_stringx(4,M) back into the literal that record M holds.
template <typename Record>
std::string restore_literals(const std::string& line, Record record) {
    std::string out;
    std::size_t last = 0;
    for (text_span call; (call = find_match(line, "get_stringx(4,@)", last)).found(); last = call.end) {
        out.append(line, last, call.begin - last);
        out += '"' + record(std::stoi(line.substr(call.begin + 14, call.end - call.begin - 15))) + '"';
    }
    out.append(line, last);
    return out;
}

// The written file is the header and then the source, with each call naming a record whose text
// is the literal it replaced.
template <typename Record>
void expect_round_trip(const std::string& original, const std::string& written, Record record) {
    auto source = lines_with_ends(original);
    auto result = lines_with_ends(written);
    ASSERT_FALSE(result.empty());
    // The program's header names the moment of the pass, which only in-process runs fix.
    EXPECT_EQ(result[0].rfind("/*** Compiled by KALDERO v5.15b on ", 0), 0u) << result[0];
    result.erase(result.begin());
    if (!source.empty() && source[0].rfind("/*** Compiled by KALDERO", 0) == 0) source.erase(source.begin());
    ASSERT_EQ(result.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        EXPECT_EQ(restore_literals(result[i], record), source[i]) << "line " << i + 1;
}



// A run with MODS.STR of ten records and the C file SRC\TEST.C.
class pass_run : public store_run {
public:
    explicit pass_run(const std::string& source, std::vector<std::string> records = numbered_records(10))
        : store_run(records), source_(source) {
        platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
        tree().write("SRC/TEST.C", source);
    }
    int convert(const exclusion_lists& exclusions = {}) {
        pass_context with_lists{this_run.settings, exclusions, this_run.strings, this_run.replacements,
                                this_run.preview, this_run.counts, this_run.strfiles, this_run.log};
        return convert_file(with_lists, run_plan.size_limit, "src\\test.c").exit_code();
    }
    std::string written() const { return tree().read("SRC/TEST.C"); }
    const std::string& source() const { return source_; }
    bool leftovers() const { return tree().exists("SRC/TEST.TMP"); }
    bool backup_made() const { return tree().exists("SRC/TEST.ORG"); }
    // What record M of slot 4 holds, for expect_round_trip.
    auto record_of_slot4() {
        return [this](int m) { return std::string(strfile_read(this_run.strfiles, 4, m)); };
    }
    void expect_untouched() {
        EXPECT_EQ(written(), source_);
        EXPECT_FALSE(leftovers());
    }

private:
    std::string source_;
};

std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// The lines as the body of a function: literals leave the source only from inside one.
std::vector<std::string> in_function(std::vector<std::string> lines) {
    lines.insert(lines.begin(), {"void f(void)", "{"});
    lines.push_back("}");
    return lines;
}

std::vector<std::string> with_header(std::vector<std::string> lines) {
    lines.insert(lines.begin(), header);
    return lines;
}

TEST(ConvertFile, ConvertsTheExampleFile) {
    const std::vector<std::string> source_lines = {
        "    outstr(\"Hello there\");",
        "    pl(\"Bye now\");   // leave",
        "    x(\"abc\", \"defg\");",
        "    pr(\"first one\", \"second one\");",
        "    pr(\"first one\");  /* same text */",
        "    npr(\"%d items\", n);",
        "#include \"vars.h\"",
        "/* a block comment opens",
        "    pl(\"Inside the comment\");",
        "   and closes here */",
    };
    pass_run run(crlf(in_function(source_lines)));
    ASSERT_EQ(run.convert(), 0);

    // Two literals in two arguments of one call would both be fetched into the one buffer the
    // BBS reads texts into: the second stays.
    EXPECT_EQ(run.written(), crlf(with_header(in_function({
                                   "    outstr(get_stringx(4,11));",
                                   "    pl(get_stringx(4,12));   // leave",
                                   "    x(\"abc\", get_stringx(4,13));",
                                   "    pr(get_stringx(4,14), \"second one\");",
                                   "    pr(get_stringx(4,14));  /* same text */",
                                   "    npr(\"%d items\", n);",
                                   "#include \"vars.h\"",
                                   "/* a block comment opens",
                                   "    pl(\"Inside the comment\");",
                                   "   and closes here */"}))));
    auto records = numbered_records(10);
    for (const char* t : {"Hello there", "Bye now", "defg", "first one"}) records.push_back(t);
    EXPECT_EQ(run.strfile(), strfile_bytes(records));
    EXPECT_EQ(run.log_lines(), (std::vector<std::string>{
                                   "Processing TEST.C.",
                                   "Add @11   \"Hello there\"",
                                   "Add @12   \"Bye now\"",
                                   "Add @13   \"defg\"",
                                   "Add @14   \"first one\"",
                                   "Kept (shared) \"second one\"",
                                   "Dup @14   \"first one\"",
                                   "Total items detected: 5",
                                   "Duplicate items detected: 1",
                                   "  > NEW MODS.STR lines 11 thru 14 written.",
                                   "Finished processing TEST.C.",
                                   dashes,
                               }));
    EXPECT_EQ(run.tree().read("SRC/TEST.ORG"), run.source());
    EXPECT_FALSE(run.leftovers());
    EXPECT_EQ(run.this_run.counts.file_lines, 13);
    expect_round_trip(run.source(), run.written(), run.record_of_slot4());
    KALDERO_NEEDS_CLANG();
    EXPECT_TRUE(builds_as_before(run.source(), run.written()));
    // The status fields are back to their waiting state.
    EXPECT_EQ(run.screen_text(45, 12, 30), "          WAITING!            ");
    EXPECT_EQ(run.screen_text(6, 8, 20), "get_stringx(4,XXXX) ");
    EXPECT_EQ(run.screen_text(66, 13, 10), std::string(10, ' '));

    // A second pass finds nothing left to move and leaves everything as the first left it.
    const std::string converted = run.written();
    const std::string strfile = run.strfile();
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), converted);
    EXPECT_EQ(run.strfile(), strfile);
    EXPECT_EQ(run.tree().read("SRC/TEST.ORG"), run.source());
    EXPECT_FALSE(run.leftovers());
    EXPECT_EQ(run.log_lines().back(), dashes);
}

TEST(ConvertFile, FillsBlankRecordsAndSummarisesThem) {
    pass_run run(crlf(in_function({"  pl(\"Hello there\"); pl(\"Record 4\");",
                                   "  pl(\"New one\"); pl(\"Newer\");"})),
                 {"Record 1", "", "Record 3", "Record 4"});
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), crlf(with_header(in_function({"  pl(get_stringx(4,2)); pl(get_stringx(4,4));",
                                                           "  pl(get_stringx(4,5)); pl(get_stringx(4,6));"}))));
    EXPECT_EQ(run.log_lines(), (std::vector<std::string>{
                                   "Processing TEST.C.", "Ins @2    \"Hello there\"",
                                   "Dup @4    \"Record 4\"", "Add @5    \"New one\"",
                                   "Add @6    \"Newer\"", "Total items detected: 4",
                                   "Duplicate items detected: 1",
                                   "Blank positions (now filled) in MODS.STR: 1",
                                   "  > NEW MODS.STR lines 5 thru 6 written.",
                                   "Finished processing TEST.C.", dashes}));
    expect_round_trip(run.source(), run.written(), run.record_of_slot4());
    KALDERO_NEEDS_CLANG();
    EXPECT_TRUE(builds_as_before(run.source(), run.written()));
}

// Every literal a compiler sees as code is judged, wherever quotes, comment marks and character
// constants stand around it on the line; what a compiler does not see as one stays as it is.
struct code_line_case {
    const char* name;
    std::vector<std::string> lines;     // the body of f
    std::vector<std::string> written;   // the body as converted; empty: the file stays
    std::vector<std::string> literals;  // the log lines between "Processing" and the summary
};

const std::string code_declarations = "extern char *s, *t; extern int c, n; void pl(char *); void pr(char *, char *);";

const code_line_case code_line_cases[] = {
    {"behind a comment holding a literal", {"  /* \"fake\" */ pl(\"Behind a comment\");"},
     {"  /* \"fake\" */ pl(get_stringx(4,11));"}, {"Add @11   \"Behind a comment\""}},
    {"between comments, moved and kept", {"  /* \"a\" */ s = \"Kept stored\"; /* \"b */ pl(\"Moves\"); // \"c"},
     {"  /* \"a\" */ s = \"Kept stored\"; /* \"b */ pl(get_stringx(4,11)); // \"c"},
     {"Kept (stored) \"Kept stored\"", "Add @11   \"Moves\""}},
    {"behind a literal holding a comment mark",
     {"  pl(\"Opens /* here\"); s = \"Not moved\"; pl(\"Behind it\");", "  pl(\"The next line\");"},
     {"  pl(get_stringx(4,11)); s = \"Not moved\"; pl(get_stringx(4,12));", "  pl(get_stringx(4,13));"},
     {"Add @11   \"Opens /* here\"", "Kept (stored) \"Not moved\"", "Add @12   \"Behind it\"",
      "Add @13   \"The next line\""}},
    {"holding comment marks", {"  s = \"a//b and more\"; t = \"x /* y */ z\";"}, {},
     {"Kept (stored) \"a//b and more\"", "Kept (stored) \"x /* y */ z\""}},
    {"behind a quote in a character constant",
     {"  if (c == '\"') pl(\"Behind a quote\");", "  c = '\"'; s = \"Kept\"; pl(\"Moved too\");"},
     {"  if (c == '\"') pl(get_stringx(4,11));", "  c = '\"'; s = \"Kept\"; pl(get_stringx(4,12));"},
     {"Add @11   \"Behind a quote\"", "Kept (stored) \"Kept\"", "Add @12   \"Moved too\""}},
    {"behind escaped quotes", {"  pr(\"Escaped \\\" quote\", \"Second text\"); pl(\"a\\\"b\"); pl(\"Judged\");"},
     {"  pr(\"Escaped \\\" quote\", get_stringx(4,11)); pl(\"a\\\"b\"); pl(get_stringx(4,12));"},
     {"Add @11   \"Second text\"", "Add @12   \"Judged\""}},
    {"no plain literal", {"  pl(\"say \\\"hi\\\" now please\");", "  pl(L\"Wide text here\");"}, {}, {}},
    // A comment that only a compiler nesting comments ends late hides what stands before its end.
    {"in a nested comment",
     {"  /* outer", "     /* inner */ pl(\"In the outer comment\");", "  */ pl(\"Same line\");",
      "  pl(\"After it\");"},
     {"  /* outer", "     /* inner */ pl(\"In the outer comment\");", "  */ pl(\"Same line\");",
      "  pl(get_stringx(4,11));"},
     {"Add @11   \"After it\""}},
    {"behind an opener no comment closes twice", {"  /* see *.c /* old */ pl(\"Not nested\");", "  /* x */"},
     {"  /* see *.c /* old */ pl(get_stringx(4,11));", "  /* x */"}, {"Add @11   \"Not nested\""}},
};

TEST(ConvertFile, ConvertsEveryLiteralACompilerSeesAsCode) {
    KALDERO_NEEDS_CLANG();
    for (const code_line_case& c : code_line_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = in_function(c.lines);
        lines.insert(lines.begin(), code_declarations);
        pass_run run(crlf(lines));
        ASSERT_EQ(run.convert(), 0);
        std::vector<std::string> log = run.log_lines();
        std::vector<std::string> literal_lines;
        for (std::size_t i = 1; i < log.size() && log[i].rfind("Total items", 0) != 0; ++i)
            literal_lines.push_back(log[i]);
        EXPECT_EQ(literal_lines, c.literals);
        if (c.written.empty()) {
            run.expect_untouched();
            EXPECT_FALSE(run.backup_made());
            continue;
        }
        std::vector<std::string> expected = in_function(c.written);
        expected.insert(expected.begin(), code_declarations);
        EXPECT_EQ(run.written(), crlf(with_header(expected)));
        expect_round_trip(run.source(), run.written(), run.record_of_slot4());
        EXPECT_TRUE(builds_as_before(run.source(), run.written()));
    }
}

// Lines of random comment marks, quotes, character constants and calls: whatever the pass
// moves, the file changes only where a whole literal became the call of the record holding it.
TEST(ConvertFile, RandomMarksAroundLiteralsChangeOnlyWholeLiterals) {
    const char* const pieces[] = {" pl(\"Moves text\");", "/*", "*/", "\"", "'\"'", "'", "\\", "//", " ",
                                  " s = \"Stays\";", " pr(\"One\", \"Two\");", "/* \"a\" */"};
    std::mt19937 rng(29);
    int moved = 0;
    int behind_marks = 0;
    for (int file = 0; file < 25; ++file) {
        SCOPED_TRACE(file);
        std::vector<std::string> lines;
        for (int n = 0; n < 30; ++n) {
            std::string line = " ";
            for (int k = 0, count = static_cast<int>(rng() % 8); k < count; ++k) line += pieces[rng() % std::size(pieces)];
            lines.push_back(line);
        }
        pass_run run(crlf(in_function(lines)));
        ASSERT_EQ(run.convert(), 0);
        if (!run.backup_made()) continue;
        moved += run.this_run.counts.added_count + run.this_run.counts.dup_count;
        expect_round_trip(run.source(), run.written(), run.record_of_slot4());
        for (const std::string& line : lines_with_ends(run.written())) {
            const std::size_t call = line.rfind("get_stringx(");
            if (call == std::string::npos) continue;
            const std::string in_front = line.substr(0, call);
            behind_marks += in_front.find("'\"'") != std::string::npos || in_front.find("*/") != std::string::npos;
        }
    }
    EXPECT_GT(moved, 50);
    // Literals behind a quote in a character constant or a closed comment on their line moved.
    EXPECT_GT(behind_marks, 10);
}

// What a compiler reads as comment decides what is converted; the comment count kept line by
// line (one up for a line with "/*", one down for a line with "*/") only draws the indicator.
TEST(ConvertFile, ConvertsByTheCompilersCommentsAndCountsThemForTheIndicator) {
    pass_run run(crlf(in_function({
        "/* a */ /* b",
        "  pl(\"Inside the comment\");",
        "  s = \"*/\";",
        "  pl(\"Behind it at depth -1\");",
        "/* back to depth 0, left open",
        "  pl(\"Inside again\");",
        "  pl(\"Still inside\"); /* opens",
        "  pl(\"Inside\");",
        "  closes */ pl(\"Behind the close\");",
        "  s = \"/* counted\"; pl(\"At depth 1\");",
    })));
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), crlf(with_header(in_function({
                                 "/* a */ /* b",
                                 "  pl(\"Inside the comment\");",
                                 "  s = \"*/\";",
                                 "  pl(get_stringx(4,11));",
                                 "/* back to depth 0, left open",
                                 "  pl(\"Inside again\");",
                                 "  pl(\"Still inside\"); /* opens",
                                 "  pl(\"Inside\");",
                                 "  closes */ pl(get_stringx(4,12));",
                                 "  s = \"/* counted\"; pl(get_stringx(4,13));",
                             }))));
    expect_round_trip(run.source(), run.written(), run.record_of_slot4());
    // The count stands at 1 after the last lines: "Comments" in red.
    EXPECT_EQ(run.screen_text(25, 13, 8), "Comments");
    EXPECT_EQ(run.this_run.screen.at(25, 13).attr, 0x04);
}

struct line_end_case {
    const char* name;
    std::string source;
    std::string expected;
};

const line_end_case line_end_cases[] = {
    {"Crlf", "f() {\r\n  pl(\"Hello there\");\r\n}\r\n", header + "\r\nf() {\r\n  pl(get_stringx(4,11));\r\n}\r\n"},
    {"Lf", "f() {\n  pl(\"Hello there\");\n}\n", header + "\nf() {\n  pl(get_stringx(4,11));\n}\n"},
    {"LfLastLineOpen", "f() {\n  pl(\"Hello there\"); }", header + "\nf() {\n  pl(get_stringx(4,11)); }"},
    {"NoLineEndAtAll", "f() { pl(\"Hello there\"); }", header + "\r\nf() { pl(get_stringx(4,11)); }"},
    {"OldHeaderReplaced",
     "/*** Compiled by KALDERO v5.15a on 01/01/94  1:00:00 ***/\nf() {\n  pl(\"Hello there\");\n}\n",
     header + "\nf() {\n  pl(get_stringx(4,11));\n}\n"},
    // The line end is the first line's own, however many pieces that line is read in.
    {"LfAfterALongFirstLine", "int x;" + std::string(300, ' ') + "\nf() {\n  pl(\"Hello there\");\n}\n",
     header + "\nint x;" + std::string(300, ' ') + "\nf() {\n  pl(get_stringx(4,11));\n}\n"},
};

class LineEnds : public ::testing::TestWithParam<line_end_case> {};

TEST_P(LineEnds, AreKeptFromTheSource) {
    pass_run run(GetParam().source);
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), GetParam().expected);
    KALDERO_NEEDS_CLANG();
    EXPECT_TRUE(builds_as_before(run.source(), run.written()));
    const auto log = run.log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "  > NEW MODS.STR line 11 written."), log.end());
}

INSTANTIATE_TEST_SUITE_P(ConvertFile, LineEnds, ::testing::ValuesIn(line_end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct first_line_case {
    const char* name;
    std::string line;  // the first line, without its line end
    bool replaced;
};

const std::string long_code(300, 'x');

// Only the header an earlier conversion wrote, of any version, date and time, gives way to the
// new one; every other first line stays behind the header, whatever it holds and however long.
const first_line_case first_line_cases[] = {
    {"OurHeader", "/*** Compiled by KALDERO v5.15b on 12/31/93 23:59:58 ***/", true},
    {"OtherVersionOneDigitHour", "/*** Compiled by KALDERO v5.2 on 01/02/27  9:05:07 ***/", true},
    {"ThreeDigitYear", "/*** Compiled by KALDERO v5.15a on 12/22/126 14:05:09 ***/", true},
    {"UserCommentNamingIt", "/* KALDERO: do not edit */", false},
    {"CommentWithBlanksAndTabs", " \t/* converted by KALDERO once */\t ", false},
    {"LongCommentNamingIt", "/* KALDERO " + std::string(400, '*') + " */", false},
    {"BlankBeforeOurHeader", " /*** Compiled by KALDERO v5.15b on 12/31/93 23:59:58 ***/", false},
    {"CommentBehindOurHeader", "/*** Compiled by KALDERO v5.15b on 12/31/93 23:59:58 ***/ /* x */", false},
    {"CodeBehindOurHeader", "/*** Compiled by KALDERO v5.15b on 12/31/93 23:59:58 ***/ int x;", false},
    {"FourDigitYear", "/*** Compiled by KALDERO v5.15b on 12/31/1993 23:59:58 ***/", false},
    {"NoSeconds", "/*** Compiled by KALDERO v5.15b on 12/31/93 23:59 ***/", false},
    {"NoVersion", "/*** Compiled by KALDERO v on 12/31/93 23:59:58 ***/", false},
    {"CodeBehindAComment", "/* KALDERO rules */ int x; pl(\"Hi\");", false},
    {"CodeNamingIt", "int kaldero = KALDERO;", false},
    {"LongCodeLine", "/* KALDERO */ int " + long_code + " = 1; /* end */", false},
};

class FirstLine : public ::testing::TestWithParam<first_line_case> {};

TEST_P(FirstLine, GivesWayToTheHeaderOnlyWhenItIsAnEarlierOne) {
    const first_line_case& c = GetParam();
    pass_run run(c.line + "\r\nf() {\r\n  pl(\"Hello there\");\r\n}\r\n");
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), header + "\r\n" + (c.replaced ? "" : c.line + "\r\n") +
                                 "f() {\r\n  pl(get_stringx(4,11));\r\n}\r\n");
}

INSTANTIATE_TEST_SUITE_P(ConvertFile, FirstLine, ::testing::ValuesIn(first_line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header line given way to is still a line read: the Comments indicator shows it, and the
// red of a file before that ended inside a comment does not stay.
TEST(ConvertFile, CommentsIndicatorIsDrawnForAReplacedHeader) {
    pass_run run(header + "\r\n");
    run.this_run.screen.put(25, 13, 0x04, "Comments");
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.screen_text(25, 13, 8), "Comments");
    EXPECT_EQ(run.this_run.screen.at(25, 13).attr, 0x02);
}

// A 0x1A ends the text the pass reads; every byte from it on is written behind the converted
// lines as it was, through every later conversion too. The tail is longer than one read.
TEST(ConvertFile, KeepsTheBytesFromACtrlZOn) {
    std::string tail = "\x1A" "after\r\n  pl(\"Not text\");\n";
    for (int i = 0; i < 70000; ++i) tail += static_cast<char>((i * 7919) % 256);
    pass_run run("f() {\r\n  pl(\"Hello there\");\r\nlast line" + tail);
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), header + "\r\nf() {\r\n  pl(get_stringx(4,11));\r\nlast line" + tail);
    EXPECT_EQ(run.tree().read("SRC/TEST.ORG"), run.source());

    // Edited, and converted again.
    std::string edited = run.written();
    edited.insert(edited.find("last line"), "  pl(\"Added later\");\r\n");
    run.tree().write("SRC/TEST.C", edited);
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), header + "\r\nf() {\r\n  pl(get_stringx(4,11));\r\n  pl(get_stringx(4,12));\r\n"
                                      "last line" + tail);
}

TEST(ConvertFile, FilesWhereNothingMovesStayUntouched) {
    for (const std::string& source : {std::string(), std::string("#include \"vars.h\"\r\n  npr(\"%d\", x);\r\n"),
                                     std::string("  pl(\"abc\");\n  pl(\"Hello\"); get_string(s, 20);\n")}) {
        SCOPED_TRACE(source);
        pass_run run(source);
        ASSERT_EQ(run.convert(), 0);
        run.expect_untouched();
        EXPECT_FALSE(run.backup_made());
        EXPECT_EQ(run.strfile(), strfile_bytes(numbered_records(10)));
        const auto log = run.log_lines();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[1], "Total items detected: 0");
    }
}

// A listed literal stays, and the list's search shows its indicator and erases it again, in
// yellow on the indicator row; a literal kept by a fixed rule searches no list (and nothing is
// stored, which has an indicator of its own), so the indicator's cells stay as they were.
TEST(ConvertFile, ListedLiteralsStayAndTheSearchIndicatorIsErased) {
    const struct {
        const char* line;
        const char* cells;
        int attr;
    } cases[] = {
        {"  pl(\"Keep this\");", "         ", 0x0E},
        {"  npr(\"%d calls\", n);", "XXXXXXXXX", 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        pass_run run(crlf(in_function({c.line})));
        exclusion_lists lists;
        lists.texts = exclusion_list({"Keep this"});
        run.this_run.screen.put(15, 13, 0x07, "XXXXXXXXX");
        ASSERT_EQ(run.convert(lists), 0);
        run.expect_untouched();
        EXPECT_EQ(run.screen_text(15, 13, 9), c.cells);
        EXPECT_EQ(run.this_run.screen.at(15, 13).attr, c.attr);
    }
}

TEST(ConvertFile, PassesLongAndNulLinesThrough) {
    const std::string at_code = "  pl(\"At the limit\");";
    const std::string pad(179 - at_code.size() - 1, ' ');
    const std::string at_limit = at_code + pad + "\n";
    const std::string over_limit = "  pl(\"Over a limit\");" + pad + " \n";
    const std::string two_pieces = "  int a;" + std::string(250, ' ') + "pl(\"In the second piece\");\n";
    const std::string with_nul = std::string("  pl(\"Has a NUL\");\0  \n", 22);
    ASSERT_EQ(at_limit.size(), 179u);
    ASSERT_EQ(over_limit.size(), 180u);
    pass_run run("f() {\n" + over_limit + two_pieces + with_nul + at_limit + "  pl(\"Hello there\");\n}\n");
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.written(), header + "\nf() {\n" + over_limit + two_pieces + with_nul +
                                 "  pl(get_stringx(4,11));" + pad + "\n" +
                                 "  pl(get_stringx(4,12));\n}\n");
    EXPECT_EQ(run.this_run.counts.file_lines, 8);  // the 285-character line is read in two pieces
}

// Each line written through unscanned whose literals would otherwise have been looked at is
// named once in the log (only there), by the number of its first piece.
TEST(ConvertFile, LogsTheLinesItLeavesAsTheyAre) {
    const std::string pad(200, ' ');
    pass_run run("  pl(\"Long line\");" + pad + "\n" +               // 1
                 "  int a;" + std::string(250, ' ') + "pl(\"x\");\n" +  // 2 and 3: quote in 3
                 std::string("  pl(\"Has a NUL\");\0\n", 20) +        // 4
                 "  int b;" + pad + "\n" +                             // 5: no quote
                 "/* open" + pad + "\n" +                              // 6: opens a comment
                 "  pl(\"In a comment\");" + pad + "\n" +              // 7
                 "*/\n" +                                               // 8
                 std::string("  pl(\"Last\");\0", 14));                // 9
    ASSERT_EQ(run.convert(), 0);
    std::vector<std::string> left;
    for (const std::string& line : run.log_lines())
        if (line.find("left as it is") != std::string::npos) left.push_back(line);
    EXPECT_EQ(left, (std::vector<std::string>{
                        "Line 1 left as it is: longer than 179 characters.",
                        "Line 2 left as it is: longer than 179 characters.",
                        "Line 4 left as it is: holds a NUL byte.",
                        "Line 9 left as it is: holds a NUL byte.",
                    }));
    for (const history_entry& entry : run.this_run.log.screen->window())
        EXPECT_EQ(entry.text.find("left as it is"), std::string::npos) << entry.text;
    run.expect_untouched();
}

TEST(ConvertFile, HoldsRewrittenLinesLongerThanTheLineBuffer) {
    std::string line = " ";
    std::string expected = " ";
    for (int i = 0; i < 15; ++i) {
        line += " p(\"abcd\");";
        expected += " p(get_stringx(4,11));";
    }
    pass_run run("f() {\n" + line + "\n}\n");
    ASSERT_EQ(run.convert(), 0);
    EXPECT_GT(expected.size(), 255u);
    EXPECT_EQ(run.written(), header + "\nf() {\n" + expected + "\n}\n");
    EXPECT_EQ(run.this_run.counts.dup_count, 14);
}

struct end_fault {
    const char* name;
    file_op op;
    const char* message;
};

const end_fault end_faults[] = {
    {"Backup", file_op::link, "ERROR! Could not create SRC\\TEST.ORG file: Input/output error."},
    {"Rename", file_op::rename, "ERROR! Could not write src\\test.TMP file: Input/output error."},
    {"Flush", file_op::flush, "ERROR! Could not write src\\test.TMP file: Input/output error."},
};

class EndFault : public ::testing::TestWithParam<end_fault> {};

TEST_P(EndFault, LeavesTheSourceAndNoWorkFile) {
    pass_run run(crlf(in_function({"  pl(\"Hello there\");"})));
    run.faults.arm({GetParam().op, 1, EIO});
    EXPECT_EQ(run.convert(), 2);
    EXPECT_TRUE(run.faults.fired());
    run.faults.disarm();
    run.expect_untouched();
    const auto log = run.log_lines();
    EXPECT_EQ(log.back(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(ConvertFile, EndFault, ::testing::ValuesIn(end_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// The source is read whole before anything is written: a read that fails, at its first piece
// or at its end, stops the pass before it starts, with nothing stored.
TEST(ConvertFile, ReadFailureStopsThePassBeforeItStarts) {
    for (const long nth : {1L, 2L}) {
        SCOPED_TRACE(nth);
        pass_run run(crlf(in_function({"  pl(\"Hello there\");"})));
        const int records = strfile_count(run.this_run.strfiles, 4);
        run.faults.arm({file_op::read, nth, EIO});
        EXPECT_EQ(run.convert(), 2);
        EXPECT_TRUE(run.faults.fired());
        run.faults.disarm();
        run.expect_untouched();
        EXPECT_FALSE(run.backup_made());
        EXPECT_EQ(strfile_count(run.this_run.strfiles, 4), records);
        const auto log = run.log_lines();
        EXPECT_EQ(log.back(), "ERROR! Could not read src\\test.c file: Input/output error.");
        EXPECT_EQ(std::count(log.begin(), log.end(), "Processing TEST.C."), 0);
    }
}

TEST(ConvertFile, RecordThatCannotBeWrittenStopsThePass) {
    pass_run run(crlf(in_function({"  pl(\"Record 2\");", "  pl(\"Hello there\");"})));
    ASSERT_EQ(find_duplicate(run.pass(), "Record 2"), 2);  // the store knows the file before it goes
    std::filesystem::remove(run.tree().path("MODS.STR"));
    std::filesystem::create_directory(run.tree().path("MODS.STR"));
    EXPECT_EQ(run.convert(), 2);
    run.expect_untouched();
    EXPECT_EQ(run.log_lines().back(), "ERROR! Could not write record 11 of MODS.STR: Is a directory.");
    EXPECT_EQ(run.this_run.counts.added_count, 0);
}

// A pass refused when the string file is full takes back every record it wrote: the file is
// byte for byte as before, and a later pass of the same run finds its texts in no record taken
// back, whether that was appended (now beyond the end) or a blank filled (blank again). With no
// record to spare the refused pass only filled blanks, and the count tells nothing changed.
TEST(ConvertFile, RefusedPassTakesBackItsRecordsAndALaterPassStoresAfresh) {
    for (const int spare : {3, 0}) {
        SCOPED_TRACE(spare);
        std::vector<std::string> records = numbered_records(strfile_max_records - spare);
        records[4].clear();
        records[8].clear();
        pass_run run(crlf(in_function({"  pl(\"Alpha one\"); pl(\"Alpha two\");",
                                       "  pl(\"Alpha three\"); pl(\"Alpha four\");",
                                       "  pl(\"Alpha five\"); pl(\"Alpha six\");"})),
                     records);
        const std::string before = run.strfile();
        EXPECT_EQ(run.convert(), 2);
        run.expect_untouched();
        EXPECT_FALSE(run.backup_made());
        EXPECT_EQ(run.strfile(), before);
        EXPECT_EQ(strfile_count(run.this_run.strfiles, 4), strfile_max_records - spare);
        EXPECT_EQ(run.this_run.counts.files_changed, 2 + spare);  // what was written still counts

        const std::string later = crlf(in_function({"  pl(\"Alpha one\"); pl(\"Alpha three\");"}));
        run.tree().write("SRC/TEST.C", later);
        ASSERT_EQ(run.convert(), 0);
        const std::string bytes = run.strfile();
        expect_round_trip(later, run.written(), [&](int m) {
            const std::size_t at = 3 + static_cast<std::size_t>(m - 1) * 100;
            return at + 100 <= bytes.size() ? std::string(bytes.substr(at, 100).c_str()) : std::string("<none>");
        });
        EXPECT_EQ(bytes.size(), before.size());
        const auto log = run.log_lines();
        EXPECT_NE(std::find(log.begin(), log.end(), "ERROR! MODS.STR is full: 32767 records."), log.end());
    }
}

// A pass whose file closes a group of sixteen fails when another file of the group cannot take
// its place; its own file did, and the records it calls stay.
TEST(ConvertFile, FailedPassWhoseFileIsInPlaceKeepsItsRecords) {
    pass_run run("");
    replace_in_groups(run.this_run.replacements);
    for (int n = 1; n <= 16; ++n)
        run.tree().write("SRC/F" + std::to_string(n) + ".C", crlf(in_function({"  pl(\"Text " + std::to_string(n) + "\");"})));
    for (int n = 1; n <= 15; ++n) ASSERT_EQ(convert_file(run.pass(), 3, "SRC\\F" + std::to_string(n) + ".C").exit_code(), 0);
    run.faults.arm({file_op::rename, 1, EIO});  // the first file of the group stays as it was
    EXPECT_EQ(convert_file(run.pass(), 3, "SRC\\F16.C").exit_code(), 2);
    run.faults.disarm();
    EXPECT_EQ(run.tree().read("SRC/F1.C"), crlf(in_function({"  pl(\"Text 1\");"})));
    // The last half of the group takes its places once its flush is done.
    EXPECT_EQ(settle_replacements(run.this_run.replacements).exit_code(), 0);
    const std::string written = run.tree().read("SRC/F16.C");
    ASSERT_NE(written.find("get_stringx(4,26)"), std::string::npos) << written;
    EXPECT_EQ(strfile_count(run.this_run.strfiles, 4), 26);
    EXPECT_EQ(strfile_read(run.this_run.strfiles, 4, 26), "Text 16");
}

// What a /P run notes for its report leaves out the refused pass: neither its records nor its
// source, and the later pass's records are noted as it wrote them.
TEST(ConvertFile, PreviewNotesLeaveOutARefusedPass) {
    std::vector<std::string> records = numbered_records(strfile_max_records - 1);
    records[2].clear();
    pass_run run(crlf(in_function({"  pl(\"Alpha one\"); pl(\"Alpha two\"); pl(\"Alpha three\");"})), records);
    ASSERT_TRUE(start_preview(run.this_run.preview, run.this_run.log, run.this_run.disk).went_through());
    EXPECT_EQ(run.convert(), 2);
    EXPECT_TRUE(run.this_run.preview.records.empty());
    EXPECT_TRUE(run.this_run.preview.sources.empty());
    run.tree().write("SRC/TEST.C", crlf(in_function({"  pl(\"Alpha two\");"})));
    ASSERT_EQ(run.convert(), 0);
    EXPECT_EQ(run.this_run.preview.records, (std::vector<std::pair<int, std::string>>{{3, "Alpha two"}}));
    EXPECT_EQ(run.this_run.preview.sources.size(), 1u);
    EXPECT_EQ(run.strfile(), strfile_bytes(records));  // the tree itself never changed
}

TEST(ConvertFile, MissingFileIsLoggedTwice) {
    for (int report : {0, 1}) {
        pass_run run("");
        run.run_settings.report_mode = report;
        const step_result result = report ? report_source(run.pass(), "SRC\\MISSING.C")
                                          : convert_file(run.pass(), 3, "SRC\\MISSING.C");
        EXPECT_EQ(result.exit_code(), 2);
        EXPECT_EQ(run.log_lines(), (std::vector<std::string>(2, "ERROR! Could not open SRC\\MISSING.C file: No such file or directory.")));
    }
}

TEST(ConvertFile, ReportModeChangesNothing) {
    pass_run run(crlf({"  pl(\"Hello there\");", "  pl(get_stringx(4,3));"}));
    run.run_settings.report_mode = 1;
    EXPECT_EQ(report_source(run.pass(), "src\\test.c").exit_code(), 0);
    run.expect_untouched();
    EXPECT_EQ(run.strfile(), strfile_bytes(numbered_records(10)));
    EXPECT_EQ(run.this_run.counts.file_lines, 2);
}

TEST(ConvertFile, SignalStopsWithoutLeavingAWorkFile) {
    KALDERO_NEEDS_POSIX("POSIX signals (on Windows a stop request comes through the console)");
    pass_run run(crlf(in_function({"  pl(\"Hello there\");"})));
    platform::install_stop_handlers();
    std::raise(SIGTERM);
    ASSERT_EQ(platform::pending_stop_request(), SIGTERM);
    EXPECT_EQ(run.convert(), 128 + SIGTERM) << "the pass went on after the signal";
    run.expect_untouched();
    EXPECT_EQ(run.strfile(), strfile_bytes(numbered_records(10)));
}

TEST(CountLines, APendingSignalStopsTheSurveyOfALongFile) {
    KALDERO_NEEDS_POSIX("POSIX signals (on Windows a stop request comes through the console)");
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "  n = n + 1;\r\n";
    tree.write("BIG.C", big);
    platform::install_stop_handlers();
    std::raise(SIGTERM);
    console_screen screen;
    message_log messages{screen, platform::host_disk()};
    EXPECT_EQ(count_lines(messages, "BIG.C"), 0);
    platform::clear_stop_request();
    EXPECT_EQ(count_lines(messages, "BIG.C"), 20000);
}

TEST(DisplayName, IsTheUpperCaseNameWithoutBlanks) {
    EXPECT_EQ(display_name("C:\\TC\\bbs.c"), "BBS.C");
    EXPECT_EQ(display_name("src/my file.c"), "MYFILE.C");
    EXPECT_EQ(display_name("A:X.C"), "X.C");
    EXPECT_EQ(display_name("plain.c"), "PLAIN.C");
}

TEST(CountLines, CountsPiecesAndAnOpenLastLine) {
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    tree.write("A.C", "one\r\ntwo\r\nthree");
    tree.write("B.C", std::string(300, 'x') + "\n");
    tree.write("C.C", "");
    console_screen screen;
    message_log messages{screen, platform::host_disk()};
    EXPECT_EQ(count_lines(messages, "A.C"), 3);
    EXPECT_EQ(count_lines(messages, "B.C"), 2);
    EXPECT_EQ(count_lines(messages, "C.C"), 0);
    close_log(messages);
}

// The sample BBS tree, converted by the program as an operator runs it.
struct string_file {
    std::string bytes;
    std::string record(int m) const {
        std::string r = bytes.substr(3 + static_cast<std::size_t>(m - 1) * 100, 100);
        return r.substr(0, r.find('\0'));
    }
    int count() const { return static_cast<int>((bytes.size() - 3) / 100); }
};

TEST(SampleTree, ConvertsEveryListedFileAndAgainMovesNothing) {
    KALDERO_NEEDS_CLANG();
    temp_tree tree;
    copy_directory(std::filesystem::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
    const char* files[] = {"BBSUTL.C", "NEWUSER.C", "MSGBASE.C", "SYSOPF.C", "chat.c"};
    std::vector<std::string> originals;
    for (const char* f : files) originals.push_back(tree.read(std::string("SRC/") + f));

    EXPECT_EQ(run_kaldero(tree.root(), {"/A"}).exit_code, 1);  // makes CFILES.DAT
    auto second = run_kaldero(tree.root(), {"/A"});
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;

    // Every reason to keep a literal where it is shows in the sample.
    const std::string log = tree.read("KALDERO.LOG");
    for (const char* reason : {"too long", "joined", "directive", "constant", "stored", "shared"})
        EXPECT_NE(log.find(std::string("Kept (") + reason + ") \""), std::string::npos) << reason;

    const string_file strfile{tree.read("MODS.STR")};
    ASSERT_EQ(strfile.bytes.substr(0, 3), "\xFF\xFF\x64");
    EXPECT_EQ(strfile.record(1), "Thank you for calling");
    EXPECT_EQ(strfile.record(3), "The string files are ready.");  // the blank record, filled
    auto record = [&](int m) { return strfile.record(m); };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string written = tree.read(std::string("SRC/") + files[i]);
        EXPECT_NE(written, originals[i]);
        // New files get the program's spelling; the converted file keeps its own.
        std::string backup(files[i]);
        for (char& c : backup) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        backup = backup.substr(0, backup.size() - 2) + ".ORG";
        EXPECT_EQ(tree.read("SRC/" + backup), originals[i]);
        expect_round_trip(originals[i], written, record);
        EXPECT_TRUE(builds_as_before(originals[i], written));
    }
    EXPECT_NE(tree.read("SRC/BBSUTL.C").find("  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n"),
              std::string::npos);
    EXPECT_NE(tree.read("SRC/NEWUSER.C").find("  if (ch == '\"') pl(get_stringx(4,"), std::string::npos);
    EXPECT_NE(tree.read("SRC/NEWUSER.C").find("  outstr(get_stringx(4,1));\r\n"), std::string::npos);
    EXPECT_NE(tree.read("SRC/MSGBASE.C").find("  pl(get_stringx(4,1));\r\n"), std::string::npos);
    bool colour_record = false;
    for (int m = 1; m <= strfile.count(); ++m)
        colour_record = colour_record || strfile.record(m).find('\x03') != std::string::npos;
    EXPECT_TRUE(colour_record);
    EXPECT_FALSE(tree.exists("SRC/NEWUSER.TMP"));
    EXPECT_FALSE(tree.exists("SRC/CHAT.C"));

    std::vector<std::string> converted;
    for (const char* f : files) converted.push_back(tree.read(std::string("SRC/") + f));
    auto third = run_kaldero(tree.root(), {"/A"});
    EXPECT_EQ(third.exit_code, 0) << third.out << third.err;
    EXPECT_EQ(tree.read("MODS.STR"), strfile.bytes);
    for (std::size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(tree.read(std::string("SRC/") + files[i]), converted[i]) << files[i];
}

}  // namespace
}  // namespace kaldero::testing
