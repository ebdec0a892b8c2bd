// Whole runs in process over sources whose names are alike but for case, and over a converted
// file that someone edits while the run goes on: each name converts the file it spells, and
// CFILES.DAT records what the run wrote, not what stands there at its end.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "platform/moments.h"
#include "tests/driver/driver_fixture.h"
#include "tests/support/host.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

class ExactFile : public driver_test {
protected:
    ExactFile() {
        tree.write("KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
        tree.write("GFILES/MODS.STR", "\xFF\xFF\x64");
        tree.write("SRC/BBSUTL.C", "void x(void)\r\n{\r\n  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n}\r\n");
    }
    ~ExactFile() override {
        platform::set_moment_hook(nullptr);
        default_stop_signals();
    }

    static std::string text_of(const std::string& name) {
        return "void f(void)\r\n{\r\n  pl(\"Text of " + name + "\");\r\n}\r\n";
    }
    void source(const std::string& name) { tree.write("SRC/" + name, text_of(name)); }

    void pick_list(const strings& names) {
        std::string text;
        for (const std::string& n : names) text += n + "\r\n";
        tree.write("STR_FILE.LST", text);
    }

    // One run; its part of KALDERO.LOG, without CR, is kept in `last_log`.
    int run(std::vector<std::string> args) {
        const std::size_t mark = tree.exists("KALDERO.LOG") ? tree.read("KALDERO.LOG").size() : 0;
        args.insert(args.begin(), "kaldero");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int code = kaldero_main(static_cast<int>(args.size()), argv.data(), faults);
        last_log = replace_all(tree.read("KALDERO.LOG").substr(mark), "\r\n", "\n");
        return code;
    }

    bool logged(const std::string& line) const { return last_log.find(line + "\n") != std::string::npos; }

    bool converted(const std::string& name) const {
        return tree.read("SRC/" + name).find("get_stringx(4,") != std::string::npos;
    }

    // The names in SRC that are work files.
    strings work_files() const {
        strings found;
        for (const auto& entry : fs::directory_iterator(tree.path("SRC"))) {
            std::string name = entry.path().filename().string();
            std::string upper = name;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            if (upper.ends_with(".TMP")) found.push_back(name);
        }
        return found;
    }

    // The CFILES.DAT line of a name, as written there.
    std::string database_line(const std::string& name) const {
        for (const std::string& line : split_crlf_lines(tree.read("CFILES.DAT")))
            if (line.ends_with(" " + name)) return line;
        return {};
    }

    std::string last_log;
};

struct twin_case {
    const char* label;
    strings list;
    strings args;
    strings converted;  // of BBS.C and bbs.c; the other stays as it was, with no backup
    strings backups;    // each the original of its own twin
};

class CaseTwins : public ExactFile, public ::testing::WithParamInterface<twin_case> {};

TEST_P(CaseTwins, EachNameConvertsTheFileItSpellsAndKeepsItsOwnBackup) {
    KALDERO_NEEDS_POSIX("names alike but for case, which one Windows directory cannot hold");
    const twin_case& c = GetParam();
    source("BBS.C");
    source("bbs.c");
    pick_list(c.list);
    ASSERT_EQ(run({"/I"}), 0);
    ASSERT_EQ(run(c.args), 0) << last_log;
    EXPECT_EQ(last_log.find("listed twice"), std::string::npos) << last_log;
    for (const std::string name : {"BBS.C", "bbs.c"}) {
        SCOPED_TRACE(name);
        const bool wanted = std::find(c.converted.begin(), c.converted.end(), name) != c.converted.end();
        EXPECT_EQ(converted(name), wanted);
        if (wanted) {
            // Its own text went to the string file.
            EXPECT_NE(last_log.find("\"Text of " + name + "\""), std::string::npos) << last_log;
        } else {
            EXPECT_EQ(tree.read("SRC/" + name), text_of(name));
        }
    }
    strings backups;
    for (const auto& entry : fs::directory_iterator(tree.path("SRC")))
        if (entry.path().extension() == ".ORG" || entry.path().extension() == ".org")
            backups.push_back(entry.path().filename().string());
    std::sort(backups.begin(), backups.end());
    EXPECT_EQ(backups, c.backups);
    for (const std::string& backup : backups)
        EXPECT_EQ(tree.read("SRC/" + backup), text_of(backup.substr(0, 3) + (backup[4] == 'O' ? ".C" : ".c")));
    EXPECT_EQ(work_files(), strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CaseTwins,
    ::testing::Values(twin_case{"LowerListed", {"bbs.c"}, {"/A"}, {"bbs.c"}, {"bbs.org"}},
                      twin_case{"BothListed", {"BBS.C", "bbs.c"}, {"/A"}, {"BBS.C", "bbs.c"}, {"BBS.ORG", "bbs.org"}},
                      twin_case{"BothListedLowerFirst", {"bbs.c", "BBS.C"}, {"/A"}, {"BBS.C", "bbs.c"},
                                {"BBS.ORG", "bbs.org"}},
                      // A /F: name is upper-cased like every argument: exact as upper case only.
                      twin_case{"SingleFile", {"BBS.C", "bbs.c"}, {"/F:bbs"}, {"BBS.C"}, {"BBS.ORG"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each twin's line of CFILES.DAT is its own: an edit of one makes the next edited-files run
// convert that one alone, also after a single-file run over the other.
TEST_F(ExactFile, TwinsKeepTheirOwnLinesInTheDatabase) {
    KALDERO_NEEDS_POSIX("names alike but for case, which one Windows directory cannot hold");
    source("BBS.C");
    source("bbs.c");
    pick_list({"BBS.C", "bbs.c"});
    ASSERT_EQ(run({"/I"}), 0);
    ASSERT_EQ(run({"/A"}), 0);
    EXPECT_NE(database_line("BBS.C"), "");
    EXPECT_NE(database_line("bbs.c"), "");
    const std::string upper = tree.read("SRC/BBS.C");
    std::string lower = tree.read("SRC/bbs.c");
    lower.insert(lower.rfind('}'), "  pl(\"Added later\");\r\n");
    tree.write("SRC/bbs.c", lower);
    fs::last_write_time(tree.path("SRC/bbs.c"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_EQ(run({"/F:BBS"}), 0) << last_log;
    EXPECT_EQ(tree.read("SRC/bbs.c"), lower);

    ASSERT_EQ(run({"/F"}), 0) << last_log;
    EXPECT_EQ(tree.read("SRC/BBS.C"), upper);
    EXPECT_EQ(tree.read("SRC/bbs.c").find("Added later"), std::string::npos);  // moved to the string file
    EXPECT_EQ(tree.read("SRC/bbs.org"), lower);
    EXPECT_EQ(run({"/F"}), 0);
    EXPECT_EQ(last_log.find("Processing "), std::string::npos) << last_log;
}

// Two files alike but for case and neither spelled as the name: the run cannot tell which is
// meant, converts neither, goes on with the other sources and ends as failed.
TEST_F(ExactFile, NameAlikeToTwoFilesAndSpelledAsNeitherIsRefused) {
    KALDERO_NEEDS_POSIX("names alike but for case, which one Windows directory cannot hold");
    source("Bbs.c");
    source("bbs.c");
    source("A.C");
    pick_list({"BBS.C", "A.C"});
    ASSERT_EQ(run({"/I"}), 0);
    const std::string database = tree.read("CFILES.DAT");
    for (const strings& args : {strings{"/A"}, strings{"/F:BBS"}}) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(run(args), 2);
        EXPECT_TRUE(logged("ERROR! SRC\\BBS.C matches Bbs.c and bbs.c; name one exactly.")) << last_log;
        EXPECT_EQ(tree.read("SRC/Bbs.c"), text_of("Bbs.c"));
        EXPECT_EQ(tree.read("SRC/bbs.c"), text_of("bbs.c"));
        EXPECT_EQ(tree.read("CFILES.DAT"), database);
    }
    EXPECT_TRUE(converted("A.C"));  // by the /A run, which went on past the refused line
}

struct edit_case {
    const char* label;
    // What someone does to the file the moment it has been put in place (its host path).
    std::function<void(const std::string&)> edit;
    bool taken_next;  // the next edited-files run converts it again
};

void append_literal(const std::string& host) {
    std::string text = read_file(host);
    text.insert(text.rfind('}'), "  pl(\"Appended meanwhile\");\r\n");
    write_file(host, text);
}

// The call written in the file back to a literal of the same length, in place: the file keeps
// its size.
void swap_call_for_literal(const std::string& host) {
    std::string text = read_file(host);
    const std::size_t call = text.find("get_stringx(");
    ASSERT_NE(call, std::string::npos);
    const std::size_t length = text.find(')', call) + 1 - call;
    text.replace(call, length, "\"" + std::string("Swapped in meanwhile").substr(0, length - 2) + "\"");
    write_file(host, text);
}

// Waits until the file system's clock has moved past the file's last change: an edit within
// the same tick of that clock cannot be told from the change itself.
void wait_for_the_next_tick(const fs::path& host) {
    const std::optional<long long> placed = change_stamp(host);
    ASSERT_TRUE(placed);
    const fs::path probe = host.string() + ".tick";
    for (int i = 0; i < 1000; ++i) {
        write_file(probe, "tick");
        const std::optional<long long> now = change_stamp(probe);
        ASSERT_TRUE(now);
        if (*now != *placed) break;
    }
    fs::remove(probe);
}

// The edit keeps the file's last-write time as the run left it: within its two seconds.
void keeping_the_date(const std::function<void(const std::string&)>& edit, const std::string& host) {
    const fs::file_time_type placed = fs::last_write_time(host);
    edit(host);
    fs::last_write_time(host, placed);
}

class EditAfterPutInPlace : public ExactFile, public ::testing::WithParamInterface<edit_case> {};

TEST_P(EditAfterPutInPlace, IsRecordedSoThatTheNextEditedRunTakesTheFile) {
    source("A.C");
    source("B.C");
    pick_list({"A.C", "B.C"});
    ASSERT_EQ(run({"/I"}), 0);
    int edits = 0;
    platform::set_moment_hook([&](std::string_view moment, const std::string& host) {
        if (moment != "after replacing" || !host.ends_with("A.C")) return;
        ++edits;
        wait_for_the_next_tick(host);
        GetParam().edit(host);
    });
    ASSERT_EQ(run({"/A"}), 0) << last_log;
    platform::set_moment_hook(nullptr);
    ASSERT_EQ(edits, 1);
    EXPECT_TRUE(converted("B.C"));

    const std::string after_run = tree.read("SRC/A.C");
    ASSERT_EQ(run({"/F"}), 0) << last_log;
    EXPECT_EQ(logged("Processing A.C."), GetParam().taken_next) << last_log;
    EXPECT_FALSE(logged("Processing B.C.")) << last_log;
    if (GetParam().taken_next) {
        // The literal the edit brought has moved to the string file.
        EXPECT_EQ(tree.read("SRC/A.ORG"), after_run);
        EXPECT_EQ(tree.read("SRC/A.C").find("meanwhile"), std::string::npos);
    }
    // Converted now: its line holds its date again, and nothing is left to take.
    ASSERT_EQ(run({"/F"}), 0);
    EXPECT_EQ(last_log.find("Processing "), std::string::npos) << last_log;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditAfterPutInPlace,
    ::testing::Values(
        edit_case{"None", [](const std::string&) {}, false},
        edit_case{"Appended", append_literal, true},
        // Within the two seconds of the run's own write: the DOS date is the same, and with
        // the same size nothing but the change time tells.
        edit_case{"AppendedKeepingItsDate", [](const std::string& host) { keeping_the_date(append_literal, host); },
                  true},
        edit_case{"RewrittenInPlaceKeepingSizeAndDate",
                  [](const std::string& host) { keeping_the_date(swap_call_for_literal, host); }, true},
        // Saved as a new file renamed over it, as an editor does.
        edit_case{"ReplacedByRename",
                  [](const std::string& host) {
                      write_file(host + ".new", read_file(host));
                      append_literal(host + ".new");
                      fs::rename(host + ".new", host);
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.label); });

// Files the run did not change, edited by someone else while the run puts another in place:
// one it read and left (nothing in it moved), and one an edited-files run did not look at.
// Their lines keep what the run saw, so that the next edited-files run takes both.
TEST_F(ExactFile, EditsOfFilesTheRunLeftAsTheyWereCountForTheNextRun) {
    tree.write("SRC/N.C", "void n(void)\r\n{\r\n}\r\n");
    source("A.C");
    source("U.C");
    pick_list({"N.C", "A.C", "U.C"});
    ASSERT_EQ(run({"/I"}), 0);
    std::string edit_on;  // the file whose being put in place triggers the edit
    std::string edited;
    platform::set_moment_hook([&](std::string_view moment, const std::string& host) {
        if (moment == "after replacing" && host.ends_with(edit_on)) {
            wait_for_the_next_tick(tree.path("SRC/" + edited));
            append_literal(tree.path("SRC/" + edited).string());
        }
    });
    edit_on = "A.C";
    edited = "N.C";
    ASSERT_EQ(run({"/A"}), 0) << last_log;
    EXPECT_TRUE(logged("Processing N.C.")) << last_log;

    std::string text = tree.read("SRC/A.C");
    text.insert(text.rfind('}'), "  pl(\"Added to A.C\");\r\n");
    tree.write("SRC/A.C", text);
    fs::last_write_time(tree.path("SRC/A.C"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    edited = "U.C";
    ASSERT_EQ(run({"/F"}), 0) << last_log;
    platform::set_moment_hook(nullptr);
    EXPECT_TRUE(logged("Processing N.C.")) << last_log;
    EXPECT_TRUE(logged("Processing A.C.")) << last_log;
    EXPECT_FALSE(logged("Processing U.C.")) << last_log;

    ASSERT_EQ(run({"/F"}), 0) << last_log;
    EXPECT_TRUE(logged("Processing U.C.")) << last_log;
    for (const std::string name : {"N.C", "U.C"}) EXPECT_EQ(tree.read("SRC/" + name).find("meanwhile"), std::string::npos);
}

// The log's lines of a batch go out together, yet every line about a file is in KALDERO.LOG
// before the file changes: when a converted file has taken its source's place, its own lines
// and the line of the file put in place before it are there. And the log costs far fewer
// writes than it has lines.
TEST_F(ExactFile, EveryLineAboutAFileIsInTheLogBeforeItChangesWithFewerWritesThanLines) {
    // More files than a group of replacements holds: the first group is put in place while the
    // batch goes on, the rest at the end of the run.
    strings names;
    for (char letter = 'A'; letter <= 'R'; ++letter) names.push_back(std::string(1, letter) + ".C");
    for (const std::string& name : names) {
        std::string text = "void f(void)\r\n{\r\n";
        for (int n = 1; n <= 6; ++n) text += "  pl(\"Line " + std::to_string(n) + " of " + name + "\");\r\n";
        tree.write("SRC/" + name, text + "}\r\n");
    }
    pick_list(names);
    ASSERT_EQ(run({"/I"}), 0);
    strings missing;
    std::string previous;
    platform::set_moment_hook([&](std::string_view moment, const std::string& host) {
        if (moment != "after replacing") return;
        const std::string name = fs::path(host).filename().string();
        const std::string on_disk = replace_all(tree.read("KALDERO.LOG"), "\r\n", "\n");
        strings wanted = {"Processing " + name + ".\n", "\"Line 1 of " + name + "\"\n",
                          "\"Line 6 of " + name + "\"\n"};
        if (!previous.empty()) wanted.push_back("Finished processing " + previous + ".\n");
        for (const std::string& line : wanted)
            if (on_disk.find(line) == std::string::npos) missing.push_back(name + ": " + line);
        previous = name;
    });
    faults.disarm();
    ASSERT_EQ(run({"/A"}), 0) << last_log;
    const long writes = faults.calls(file_op::write);
    platform::set_moment_hook(nullptr);
    EXPECT_EQ(previous, "R.C");
    EXPECT_EQ(missing, strings{});
    for (const std::string& name : names) EXPECT_TRUE(converted(name)) << name;
    const auto lines = static_cast<long>(split_crlf_lines(replace_all(last_log, "\n", "\r\n")).size());
    EXPECT_LT(writes * 2, lines) << writes << " writes for " << lines << " lines of the log";
}

}  // namespace
}  // namespace kaldero::testing
