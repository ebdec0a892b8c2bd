// Whole conversion passes over random C files: the indexed store and the plain walk over the
// records, put in its place, must leave the same C files, string file, log and screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "convert/exclusion_files.h"
#include "convert/string_store.h"
#include "platform/clock.h"
#include "tests/convert/reference_store.h"
#include "tests/convert/store_fixture.h"
#include "tests/support/clang_oracle.h"

namespace kaldero::testing {
namespace {

// Texts that meet each other as duplicates, as case or colour variants, cut at the record
// length, or kept back by the filter and the exclusion lists.
const std::vector<std::string> texts = {
    "Hello there", "hello there", "HELLO THERE", "\x03" "3Hello there", "Hel\x03" "1lo there",
    "Thank you for calling", "Press any key", "PRESS ANY KEY", "Menu", "mENU", "\x03" "7Menu",
    "ab", "abc", "abcd", "%d items", "Line\\r\\n", "\x03" "1\x03" "2", std::string(40, 'x'),
    std::string(99, 'z'), std::string(120, 'z'), "Copied text for the sysop", "ANSI graphics"};

// Lines the pass must handle with care: comments, escapes, character constants, calls, long
// lines that go out as they are read.
const std::vector<std::string> awkward_lines = {
    "  pl(\"Read the rules at http://bbs.example//rules first.\");",
    "  pl(\"Message posted.\");  // pl(\"a comment, not code\")",
    "  outstr(\"She said \\\"hello\\\" twice\");",
    "  if (c == '\"') outstr(\"Quote typed by the user\");",
    "  /* outstr(\"inside\"); */ outstr(\"After the closed comment\");",
    "  outstr(get_stringx(4,1)); outstr(\"Behind a call\");",
    "#define PROMPT \"Enter your choice\"",
    "#include \"fcns.h\"",
    "  strcpy(s, \"Copied text for the sysop\");",
    "  outstr(L\"Wide literal stays\");",
    "  outstr(\"Unclosed literal at the end of the line",
    "/* A comment that stays open",
    "*/",
    "  outstr(\"" + std::string(190, 'w') + "\");",
    "  outstr(\"" + std::string(300, 'v') + "\");",
};

// Holds one tree's input as plain data, so the same const value can be converted twice. A name
// missing from lists means that exclusion file is neither written nor read for this tree.
struct random_tree {
    std::vector<std::string> records;
    int record_length = 100;
    int slot = 4;
    int ignore_case = 0;
    int ignore_colors = 0;
    int size_limit = 3;
    std::map<std::string, std::string> lists;      // exclusion list name -> bytes
    std::vector<std::string> sources;               // bytes of F0.C, F1.C, ...
};

// The same seed gives the same tree, since the output of std::mt19937 is fixed by the C++
// standard. The draws share one generator, so adding, removing or moving one changes what the
// later draws of that seed produce.
random_tree make_random_tree(unsigned seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must not be 0, because the remainder would be undefined.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // True for the remainders 0 to percent - 1, so chance(25) accepts 25 of the 100 values.
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    random_tree t;
    const int lengths[] = {100, 100, 31, 0};
    // 100 stands twice among the four entries, so about half the trees get it. With 31, even the
    // text of 40 x's is longer than a record.
    t.record_length = lengths[pick(4)];
    t.slot = chance(25) ? 0 : 4;
    t.ignore_case = chance(50);
    t.ignore_colors = chance(50);
    t.size_limit = 1 + static_cast<int>(pick(5));
    // Makes 0 to 29 records. About a quarter are empty, and the rest split evenly between shared
    // texts, which may repeat, and "Stored" texts, which differ because i counts down.
    for (std::size_t i = pick(30); i > 0; --i)
        t.records.push_back(chance(25) ? "" : chance(50) ? texts[pick(texts.size())]
                                                          : "Stored " + std::to_string(i));
    // The excluded text comes from the same pool as the literals in the sources, so it has a
    // chance to occur there. The two lists below also have matches among the awkward lines:
    // "sysop" in a copied text, strcpy and pl as calls.
    if (chance(50)) t.lists["STR_STRS.EXC"] = texts[pick(texts.size())] + "\r\nNever\r\n";
    if (chance(50)) t.lists["STR_CHRS.EXC"] = "~~\r\nsysop\r\n";
    if (chance(50)) t.lists["STR_FUNC.EXC"] = "strcpy\r\npl\r\n";
    for (std::size_t f = 1 + pick(3); f > 0; --f) {
        // Drawn once per file, so a source has one kind of line end throughout, while the files of
        // one tree may differ.
        const std::string eol = chance(80) ? "\r\n" : "\n";
        // Literals move only from inside a function.
        std::string source = "void f(void)" + eol + "{" + eol;
        // Each chance applies to what the earlier branches left over. Of 100 lines about 15 are
        // awkward, 34 plain (40% of 85), 10 calls with a list of arguments (20% of 51), and 41
        // carry separate calls.
        for (std::size_t n = 1 + pick(60); n > 0; --n) {
            if (chance(15)) {
                // Lines are drawn independently, so an opened comment may swallow the lines behind
                // it up to the end of the source, and a closing mark may come with no opening one.
                source += awkward_lines[pick(awkward_lines.size())];
            } else if (chance(40)) {
                source += "  x = y + " + std::to_string(n) + ";";
            } else if (chance(20)) {
                // Literals in several arguments of one call: only the first argument's move.
                source += "  outstr(";
                // k counts down to 1, and the comma is put only while k > 1, so the last argument
                // has none behind it.
                for (std::size_t k = 1 + pick(3); k > 0; --k)
                    source += "\"" + texts[pick(texts.size())] + "\"" + (k > 1 ? ", " : "");
                source += ");";
            } else {
                // Up to three complete calls share one line here, unlike the single call with
                // several arguments above.
                for (std::size_t k = 1 + pick(3); k > 0; --k)
                    source += "  outstr(\"" + texts[pick(texts.size())] + "\");";
            }
            source += eol;
        }
        t.sources.push_back(source + "}" + eol);
    }
    return t;
}

// Whatever the two stores could make different is gathered here for comparison. The files are
// keyed by path in a sorted map, so the order in which the directory is listed has no effect.
struct pass_outcome {
    std::vector<int> results;
    std::map<std::string, std::string> files;
    std::vector<std::string> log;
    std::string screen;
    int files_changed = 0;
};

// Builds a run of its own from t and converts the sources with the given store. Two calls with the
// same tree differ only in that store, so a difference in the outcome points to it.
pass_outcome convert_tree(const random_tree& t, literal_store store) {
    store_run run(t.records, t.record_length, t.slot);
    // Both passes start at the same fixed time, 32400 + 300 + 7.5 = 32707.5 seconds into the day,
    // so output that depends on the clock cannot differ between them.
    platform::set_fake_clock(9 * 3600 + 5 * 60 + 7.5, platform::local_date{1994, 1, 20});
    run.run_settings.ignore_case = t.ignore_case;
    run.run_settings.ignore_colors = t.ignore_colors;
    for (const auto& [name, bytes] : t.lists) run.tree().write(name, bytes);
    // The lists go through read_exclusion_list instead of being filled from t directly, so the
    // files must have been written before this point.
    exclusion_lists exclusions;
    if (t.lists.count("STR_STRS.EXC")) exclusions.texts = read_exclusion_list(platform::host_disk(), "STR_STRS.EXC");
    if (t.lists.count("STR_CHRS.EXC")) exclusions.characters = read_exclusion_list(platform::host_disk(), "STR_CHRS.EXC");
    if (t.lists.count("STR_FUNC.EXC")) exclusions.functions = read_exclusion_list(platform::host_disk(), "STR_FUNC.EXC");
    for (std::size_t i = 0; i < t.sources.size(); ++i)
        run.tree().write("SRC/F" + std::to_string(i) + ".C", t.sources[i]);

    pass_outcome o;
    pass_context pass{run.this_run.settings, exclusions, run.this_run.strings, run.this_run.replacements,
                      run.this_run.preview, run.this_run.counts, run.this_run.strfiles, run.this_run.log, store};
    // One context serves the sources in order, so what F0.C leaves in it is there when F1.C is
    // converted. The files are written with a slash and named here with a backslash.
    for (std::size_t i = 0; i < t.sources.size(); ++i)
        o.results.push_back(convert_file(pass, t.size_limit, "SRC\\F" + std::to_string(i) + ".C").exit_code());

    o.log = run.log_lines();
    o.screen = run.this_run.screen.dump();
    o.files_changed = run.this_run.counts.files_changed;
    // Takes in the whole tree and not just the sources, so a file that only one of the passes
    // leaves behind makes the maps unequal. Paths are kept relative to the root, because each run
    // has its own.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.tree().root()))
        if (entry.is_regular_file())
            o.files[entry.path().lexically_relative(run.tree().root()).generic_string()] =
                read_file(entry.path());
    return o;
}

TEST(WholePass, IndexedStoreAndWalkLeaveTheSameTree) {
    KALDERO_NEEDS_CLANG();
    int records_written = 0;
    int duplicates_found = 0;
    // The seed in the trace is enough to rebuild a failing tree with make_random_tree. The
    // assertions below end the test at the first tree that differs.
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const random_tree t = make_random_tree(seed);
        const pass_outcome expected =
            convert_tree(t, [](pass_context& pass, std::string_view text) { return walk::store_string(pass, text); });
        const pass_outcome actual = convert_tree(t, store_string);
        ASSERT_EQ(actual.results, expected.results);
        ASSERT_EQ(actual.log, expected.log);
        ASSERT_EQ(actual.screen, expected.screen);
        ASSERT_EQ(actual.files_changed, expected.files_changed);
        // Must come before the clang step: once the files are known to be equal, building those of
        // one pass speaks for both.
        ASSERT_EQ(actual.files, expected.files);
        // The first trees also go through clang: a converted file builds as its source did.
        if (seed <= 10) {
            for (std::size_t i = 0; i < t.sources.size(); ++i)
                EXPECT_TRUE(builds_as_before(t.sources[i], actual.files.at("SRC/F" + std::to_string(i) + ".C")));
        }
        records_written += expected.files_changed;
        // rfind with position 0 can match only at the start of the line, so this counts log lines
        // that begin with "Dup @".
        for (const std::string& line : expected.log) duplicates_found += line.rfind("Dup @", 0) == 0;
    }
    // The random trees must really write records and meet duplicates, or the comparison proves
    // nothing.
    EXPECT_GT(records_written, 1000);
    // Over 150 trees this needs nearly seven duplicate lines per tree on average. Changes to the
    // texts or to the chances above can bring the total below it.
    EXPECT_GT(duplicates_found, 1000);
}

}  // namespace
}  // namespace kaldero::testing
