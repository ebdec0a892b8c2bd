// The string store: which record a literal gets, what the screen and the log show, and that the
// index answers exactly what a walk over the records answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "convert/string_store.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "tests/convert/reference_store.h"
#include "tests/convert/store_fixture.h"
#include "text/candidate_filter.h"

namespace kaldero::testing {
namespace {

// Runs texts through the string store in a fresh store_run and checks record numbers, log lines,
// counters, screen cells and the string file. The table cases play their texts in order on one
// run, so a later text meets the records stored by earlier ones. Single tests then take NUL bytes,
// failed writes, a full file and a new index. At the end, make_random_run builds an input from a
// seed, play feeds it to the indexed store and to the walk in turn, and the two outcomes must be
// equal field by field.
struct store_case {
    const char* name;
    std::vector<std::string> records;
    int ignore_case;
    int ignore_colors;
    std::vector<std::string> texts;
    std::vector<int> expected_records;
    std::vector<std::string> expected_log;
    int dups, filled, added;
    const char* row12;  // (45,12) after the last store, with the "#" at (61,12)
};

// The blanks are record numbers counted from 1 and must lie within count, as they index the vector
// unchecked: {5, 8} empties elements 4 and 7.
std::vector<std::string> with_blanks(int count, std::vector<int> blanks) {
    auto records = numbered_records(count);
    for (int b : blanks) records[static_cast<std::size_t>(b - 1)].clear();
    return records;
}

// The first fills the 62 characters of the display exactly, the second is one over, and the third
// is longer than a record of 100 bytes can hold. They must stand ahead of store_cases, whose
// initializers read them.
const std::string a62(62, 'a');
const std::string b63(63, 'b');
const std::string long120(120, 'L');

// Each case needs one expected record and one log line per text, since the test indexes all three
// lists together. The row shows 26 cells: 16 of label, the "#", four for the record, a slash and
// four for the count. That is why 9999/10000 ends as "9999/1000". The count shown is the one
// before the write, so a first append to ten records reads 11/10. Colour codes are split as "\x03"
// "5..." because a hex escape would otherwise swallow the digit behind it.
const store_case store_cases[] = {
    {"AppendsBehindTenRecords", numbered_records(10), 0, 0, {"Hello there"}, {11},
     {"Add @11   \"Hello there\""}, 0, 0, 1, "Appending Line  #  11/10  "},
    {"SecondEqualTextIsDuplicate", numbered_records(10), 0, 0, {"Hello there", "Hello there"},
     {11, 11}, {"Add @11   \"Hello there\"", "Dup @11   \"Hello there\""}, 1, 0, 1,
     "Duplicate Line  #  11/11  "},
    {"FindsExistingRecord", numbered_records(10), 0, 0, {"Record 7"}, {7},
     {"Dup @7    \"Record 7\""}, 1, 0, 0, "Duplicate Line  #   7/10  "},
    {"FillsBlanksBeforeAppending", with_blanks(10, {5, 8}), 0, 0, {"One text", "Two text", "Three"},
     {5, 8, 11}, {"Ins @5    \"One text\"", "Ins @8    \"Two text\"", "Add @11   \"Three\""}, 0, 2, 1,
     "Appending Line  #  11/10  "},
    {"EmptyFileFillsRecordOne", {}, 0, 0, {"First"}, {1}, {"Ins @1    \"First\""}, 0, 1, 0,
     "Writing Line    #   1/0   "},
    {"EmptyFileThenAppends", {}, 0, 0, {"First", "Second"}, {1, 2},
     {"Ins @1    \"First\"", "Add @2    \"Second\""}, 0, 1, 1, "Appending Line  #   2/1   "},
    {"CaseCountsWithoutU", numbered_records(10), 0, 0, {"Hello", "HELLO"}, {11, 12},
     {"Add @11   \"Hello\"", "Add @12   \"HELLO\""}, 0, 0, 2, "Appending Line  #  12/11  "},
    {"CaseSharedWithU", numbered_records(10), 1, 0, {"Hello", "HELLO", "record 3"}, {11, 11, 3},
     {"Add @11   \"Hello\"", "Dup @11   \"HELLO\"", "Dup @3    \"record 3\""}, 2, 0, 1,
     "Duplicate Line  #   3/11  "},
    {"ColourCodesCountWithoutC", {"Welcome back"}, 0, 0, {"\x03" "5Welcome back"}, {2},
     {"Add @2    \"\x03" "5Welcome back\""}, 0, 0, 1, "Appending Line  #   2/1   "},
    {"ColourFreeReuseWithC", {"Welcome back"}, 0, 1, {"\x03" "5Welcome back", "\x03" "2New \x03" "1text"},
     {1, 2}, {"Dup @1    \"\x03" "5Welcome back\"", "Add @2    \"\x03" "2New \x03" "1text\""}, 1, 0, 1,
     "Appending Line  #   2/1   "},
    {"StoredCodesMatchLaterPlainTextWithC", {}, 0, 1, {"\x03" "4Menu", "Menu"}, {1, 1},
     {"Ins @1    \"\x03" "4Menu\"", "Dup @1    \"Menu\""}, 1, 1, 0, "Duplicate Line  #   1/1   "},
    {"OnlyColourCodesNeverMatchBlanksWithC", {"", "Kept"}, 0, 1, {"\x03" "1\x03" "2"}, {1},
     {"Ins @1    \"\x03" "1\x03" "2\""}, 0, 1, 0, "Writing Line    #   1/2   "},
    {"DisplayCutsAfter62", {}, 0, 0, {a62, b63}, {1, 2},
     {"Ins @1    \"" + a62 + "\"", "Add @2    \"" + b63.substr(0, 62) + "\xAF>"}, 0, 1, 1,
     "Appending Line  #   2/1   "},
    // Record numbers of four and five digits are not padded; a '%' in the text is shown as it
    // is.
    {"WideRecordNumbers", numbered_records(9999), 0, 0, {"100% %s %d", "Record 9999"},
     {10000, 9999}, {"Add @10000 \"100% %s %d\"", "Dup @9999 \"Record 9999\""}, 1, 0, 1, "Duplicate Line  #9999/1000"},
    {"CutLongTextIsNotFoundAgain", {}, 0, 0, {long120, long120, long120.substr(0, 99)}, {1, 2, 1},
     {"Ins @1    \"" + long120.substr(0, 62) + "\xAF>", "Add @2    \"" + long120.substr(0, 62) + "\xAF>",
      "Dup @1    \"" + long120.substr(0, 62) + "\xAF>"},
     1, 1, 1, "Duplicate Line  #   1/2   "},
};

// GoogleTest finds this through the argument's namespace and prints the case name on a failure,
// not the bytes of the struct.
void PrintTo(const store_case& c, std::ostream* os) { *os << c.name; }

class StoreCase : public ::testing::TestWithParam<store_case> {};

TEST_P(StoreCase, GivesRecordsLogsAndCounts) {
    const store_case& c = GetParam();
    store_run run(c.records);
    run.run_settings.ignore_case = c.ignore_case;
    run.run_settings.ignore_colors = c.ignore_colors;

    std::vector<int> records;
    for (const std::string& text : c.texts) records.push_back(run.store(text));

    EXPECT_EQ(records, c.expected_records);
    EXPECT_EQ(run.log_lines(), c.expected_log);
    EXPECT_EQ(run.this_run.counts.dup_count, c.dups);
    EXPECT_EQ(run.this_run.counts.filled_count, c.filled);
    EXPECT_EQ(run.this_run.counts.added_count, c.added);
    // Filled and appended records both count as changes; duplicates do not.
    EXPECT_EQ(run.this_run.counts.files_changed, c.filled + c.added);
    EXPECT_EQ(run.screen_text(45, 12, 26), c.row12);
    // For record 11 this is ",11)" and six spaces; the spaces show that nothing of a longer number
    // is left behind.
    const std::string record_field = "," + std::to_string(c.expected_records.back()) + ")      ";
    EXPECT_EQ(run.screen_text(19, 8, static_cast<int>(record_field.size())), record_field);
    // New texts are stored as they stand in the source, colour codes and all (cut to L - 1).
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        // Searching backwards from position 0 can only match at the start. Duplicates are skipped
        // because their record may hold another spelling: "HELLO" shares record 11, which holds
        // "Hello".
        if (c.expected_log[i].rfind("Dup", 0) != 0) {
            EXPECT_EQ(strfile_read(run.this_run.strfiles, 4, c.expected_records[i]), c.texts[i].substr(0, 99));
        }
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Store, StoreCase, ::testing::ValuesIn(store_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringStore, LoggedTextEndsAtANulByte) {
    store_run run({});
    // The explicit length of 5 keeps the bytes behind the NUL, which a plain literal would lose.
    // The closing quote stands behind the NUL too, so the logged line ends without it.
    EXPECT_EQ(run.store(std::string("ab\0cd", 5)), 1);
    EXPECT_EQ(run.log_lines(), std::vector<std::string>{"Ins @1    \"ab"});
    EXPECT_EQ(run.this_run.log.screen->window().back().text, "Ins @1    \"ab");
}

TEST(StringStore, SearchIndicatorsAreErased) {
    store_run run(with_blanks(4, {2}));
    // The text matches no record, so the store has to look for a duplicate as well as for a blank
    // before it can use record 2.
    run.store("A new text");
    EXPECT_EQ(run.screen_text(15, 13, 9), std::string(9, ' '));
    EXPECT_EQ(run.screen_text(55, 13, 10), std::string(10, ' '));
}

TEST(StringStore, RecordThatCannotBeWrittenIsAnErrorAndLaterWritesRecover) {
    store_run run(numbered_records(10));
    ASSERT_EQ(run.store("Hello there"), 11);
    // Taken with eleven records in the file, so that the same state can be put back after the
    // failure.
    const std::string bytes = run.strfile();

    // A directory in the file's place: the store cannot reopen it for the write.
    std::filesystem::remove(run.tree().path("MODS.STR"));
    std::filesystem::create_directory(run.tree().path("MODS.STR"));
    EXPECT_EQ(run.store("Another text"), 0);
    // Both counters still stand at 1 from "Hello there"; the failed write added nothing.
    EXPECT_EQ(run.this_run.counts.added_count, 1);
    EXPECT_EQ(run.this_run.counts.files_changed, 1);

    std::filesystem::remove(run.tree().path("MODS.STR"));
    run.tree().write("MODS.STR", bytes);
    // The answer must be an append at 12, not a duplicate: the failed text may not stay in the
    // index as if it were stored.
    EXPECT_EQ(run.store("Another text"), 12);
    EXPECT_EQ(run.store("Hello there"), 11);
    EXPECT_EQ(run.log_lines(),
              (std::vector<std::string>{"Add @11   \"Hello there\"", "Add @12   \"Another text\"",
                                        "ERROR! Could not write record 12 of MODS.STR: Is a directory.",
                                        "Add @12   \"Another text\"", "Dup @11   \"Hello there\""}));
}

// Record numbers are 16-bit: a new text that would need record 32,768 is refused before
// anything is written, while texts already held and blank records still serve.
TEST(StringStore, FullFileTakesNoNewRecord) {
    // With records of 2 bytes one character of text fits. Element 4 is record 5, the only blank,
    // so "y" takes the last free place and "z" finds none.
    std::vector<std::string> records(32767, "x");
    records[4].clear();
    store_run run(records, 2);
    ASSERT_EQ(strfile_count(run.this_run.strfiles, 4), 32767);
    EXPECT_EQ(run.store("y"), 5);
    // Taken after "y" is stored, so the comparison below shows that neither the refused "z" nor
    // the duplicate "x" changed a byte.
    const std::string full = run.strfile();
    EXPECT_EQ(run.store("z"), 0);
    EXPECT_EQ(run.store("x"), 1);
    EXPECT_EQ(run.strfile(), full);
    EXPECT_EQ(strfile_count(run.this_run.strfiles, 4), 32767);
    EXPECT_EQ(run.this_run.counts.files_changed, 1);
    EXPECT_EQ(run.log_lines(), (std::vector<std::string>{"Ins @5    \"y\"",
                                                         "ERROR! MODS.STR is full: 32767 records.",
                                                         "Dup @1    \"x\""}));
    EXPECT_EQ(run.this_run.log.screen->window()[6].colour, 4);
}

// The index belongs to its run: a new run's index reads the string file as it is then.
TEST(StringStore, ANewRunsIndexReadsTheFileAnew) {
    store_run run(numbered_records(3));
    // Makes the first index read MODS.STR before the file under the slot is exchanged.
    EXPECT_EQ(run.store("Record 2"), 2);
    // Another string file under the same slot: the store must not answer from the old one.
    run.tree().write("OTHER.STR", strfile_bytes({"", "Record 2", "x"}));
    strfile_open(run.this_run.strfiles, 4, nullptr, "OTHER.STR", 1);
    string_index index_of_next_run;
    pass_context next_run = run.pass();
    // Takes everything from the running pass except the index. The values are matched to members
    // by position, so their order must follow pass_context.
    pass_context with_new_index{next_run.settings, next_run.exclusions, index_of_next_run, next_run.replacements,
                                next_run.preview, next_run.counts, next_run.strfiles, next_run.log};
    EXPECT_EQ(find_duplicate(with_new_index, "Record 2"), 2);
    // Both files hold "Record 2" as record 2, so this check and the next tell them apart: only
    // OTHER.STR has a blank, and only MODS.STR has "Record 3".
    EXPECT_EQ(find_blank_slot(with_new_index), 1);
    EXPECT_EQ(find_duplicate(with_new_index, "Record 3"), 0);
}

// Random string files and texts: the store and the walk give the same records, the same file,
// the same log and the same screen.
struct outcome {
    std::vector<int> records;
    std::string strfile;
    std::vector<std::string> log;
    std::string screen;
    int dups = 0, filled = 0, added = 0, changed = 0;
};

// The input of one comparison, made once and played twice, so both stores start from the same
// records, settings and texts.
struct random_run {
    std::vector<std::string> records;
    int record_length;
    int slot;
    int ignore_case;
    int ignore_colors;
    std::vector<std::string> texts;
};

// The standard fixes the sequence of mt19937 for a seed, and the remainder is plain arithmetic, so
// a failing seed can be replayed.
random_run make_random_run(unsigned seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be above 0.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The texts are chosen to collide: some differ only in case or colour codes, one is nothing
    // but codes, and some become equal when cut. At record length 31, for example, the 30 x's fit
    // whole and the 40 are cut to the same 30.
    const std::vector<std::string> pool = {
        "Hello", "hello", "HELLO", "Bye now", "Thank you for calling", "\x03" "3Hello",
        "Hel\x03" "1lo", "\x03" "1\x03" "2", "Hello\x03", "Press any key", "PRESS ANY KEY",
        std::string(30, 'x'), std::string(40, 'x'), std::string(63, 'q'), std::string(120, 'z'),
        std::string(99, 'z'), "Menu", "mENU", "\x03" "7Menu"};
    // Length 100 stands twice and so comes up about two times in five; 0 selects the layout
    // without a header.
    const int lengths[] = {100, 100, 16, 31, 0};
    random_run r;
    r.record_length = lengths[pick(5)];
    r.slot = pick(3) == 0 ? 0 : 4;
    r.ignore_case = pick(2);
    r.ignore_colors = pick(2);
    // Gives 0 to 11 records, about a quarter of them blank, so empty files and files without a
    // blank both come up. There is at least one text to store.
    const int count = pick(12);
    for (int i = 0; i < count; ++i) r.records.push_back(pick(4) == 0 ? "" : pool[pick(pool.size())]);
    const int texts = 1 + pick(20);
    for (int i = 0; i < texts; ++i) r.texts.push_back(pool[pick(pool.size())]);
    return r;
}

// The store is passed in as a callable that takes the run and a text and returns the record
// number. Each call builds its own store_run, so nothing written in one play reaches the next.
template <typename Store>
outcome play(const random_run& r, Store store) {
    store_run run(r.records, r.record_length, r.slot);
    run.run_settings.ignore_case = r.ignore_case;
    run.run_settings.ignore_colors = r.ignore_colors;
    outcome o;
    for (const std::string& text : r.texts) o.records.push_back(store(run, text));
    o.strfile = run.strfile();
    // log_lines closes the log before reading it, so this comes after the last store.
    o.log = run.log_lines();
    o.screen = run.this_run.screen.dump();
    o.dups = run.this_run.counts.dup_count;
    o.filled = run.this_run.counts.filled_count;
    o.added = run.this_run.counts.added_count;
    o.changed = run.this_run.counts.files_changed;
    return o;
}

TEST(StringStore, IndexAgreesWithWalkOnRandomFiles) {
    // The seeds are fixed, so every run of the test sees the same 300 inputs.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const random_run r = make_random_run(seed);
        const outcome expected = play(r, [](store_run& run, std::string_view t) { return walk::store_string(run.pass(), t); });
        const outcome actual = play(r, [](store_run& run, std::string_view t) { return run.store(t); });
        // A failed ASSERT leaves the test at the first seed that differs, and the trace names that
        // seed.
        ASSERT_EQ(actual.records, expected.records);
        ASSERT_EQ(actual.strfile, expected.strfile);
        ASSERT_EQ(actual.log, expected.log);
        // The whole screen must match, so the indexed store has to leave the same cells as a walk
        // that draws and erases its indicator for each record.
        ASSERT_EQ(actual.screen, expected.screen);
        ASSERT_EQ(actual.dups, expected.dups);
        ASSERT_EQ(actual.filled, expected.filled);
        ASSERT_EQ(actual.added, expected.added);
        ASSERT_EQ(actual.changed, expected.changed);
    }
}

}  // namespace
}  // namespace kaldero::testing
