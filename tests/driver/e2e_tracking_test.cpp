// Whole runs of the real program over a pick list that changes between runs: every listed file
// is converted when it needs it, whatever happened to the list, and a failure tells the truth.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// A BBS tree of our own: an empty string file, BBSUTL.C, and C files with one literal each.
class ListedFiles : public ::testing::Test {
protected:
    ListedFiles() {
        tree.write("KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
        tree.write("GFILES/MODS.STR", "\xFF\xFF\x64");
        tree.write("SRC/BBSUTL.C", "void x(void)\r\n{\r\n  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n}\r\n");
    }

    void source(const std::string& name) { write_edited(name, "void f(void)\r\n{\r\n  pl(\"Text of " + name + "\");\r\n}\r\n"); }

    // Writes a source with a date no earlier run has seen.
    void write_edited(const std::string& name, const std::string& text) {
        tree.write("SRC/" + name, text);
        fs::last_write_time(tree.path("SRC/" + name),
                            fs::file_time_type::clock::now() + std::chrono::hours(++edits));
    }

    // A literal added in front of the closing brace.
    void edit(const std::string& name) {
        std::string text = tree.read("SRC/" + name);
        text.insert(text.rfind('}'), "  pl(\"Added to " + name + "\");\r\n");
        write_edited(name, text);
    }

    void pick_list(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += n + "\r\n";
        tree.write("STR_FILE.LST", text);
    }

    // One run of the program; its part of the log, without CR, is kept in `last_log`.
    int run(const std::vector<std::string>& args) {
        const std::size_t mark = log_size();
        const tree_snapshot before = take_snapshot(tree.root());
        const program_result result = run_kaldero(tree.root(), args);
        last_log = replace_all(tree.read("KALDERO.LOG").substr(mark), "\r\n", "\n");
        invariant_options options;
        if (!before.files.contains("MODS.STR")) options.strfile_before_path = "GFILES/MODS.STR";
        for (const std::string& broken : check_invariants(before, tree.root(), options)) ADD_FAILURE() << broken;
        return result.exit_code;
    }

    // The files the last run converted or looked at, in order.
    std::vector<std::string> processed() const {
        std::vector<std::string> names;
        std::size_t start = 0;
        for (std::size_t end; (end = last_log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = last_log.substr(start, end - start);
            if (matches(line, "Processing %.") && line.find(' ', 11) == std::string::npos)
                names.push_back(line.substr(11, line.size() - 12));
        }
        return names;
    }

    bool converted(const std::string& name) const {
        return tree.read("SRC/" + name).find("get_stringx(4,") != std::string::npos;
    }

    std::size_t log_size() const { return tree.exists("KALDERO.LOG") ? tree.read("KALDERO.LOG").size() : 0; }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    temp_tree tree;
    std::string last_log;
    int edits = 0;
};

using strings = std::vector<std::string>;

class Tracking;

struct tracking_case {
    const char* label;
    // What the operator does after /I and /A over A.C, B.C and C.C; the runs then made, each
    // with the files it processes and its exit code.
    std::function<void(Tracking&)> change;
    struct step {
        strings args;
        strings processed;
        int exit_code;
    };
    std::vector<step> runs;
};

class Tracking : public ListedFiles, public ::testing::WithParamInterface<tracking_case> {
public:
    // Public for the cases' lambdas.
    using ListedFiles::edit;
    using ListedFiles::pick_list;
    using ListedFiles::source;
    using ListedFiles::tree;
};

TEST_P(Tracking, ConvertsEveryListedFileThatNeedsIt) {
    for (const char* name : {"A.C", "B.C", "C.C"}) source(name);
    pick_list({"A.C", "B.C", "C.C"});
    ASSERT_EQ(run({"/I"}), 0);
    ASSERT_EQ(run({"/A"}), 0);
    GetParam().change(*this);
    for (const auto& step : GetParam().runs) {
        SCOPED_TRACE(step.args.front());
        EXPECT_EQ(run(step.args), step.exit_code) << last_log;
        EXPECT_EQ(processed(), step.processed) << last_log;
        EXPECT_EQ(last_log.find("Database Corrupt"), std::string::npos) << last_log;
    }
    for (const std::string name : {"A.C", "B.C", "C.C", "D.C"}) {
        if (tree.exists("SRC/" + name)) {
            EXPECT_TRUE(converted(name)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Tracking,
    ::testing::Values(
        tracking_case{"AddedThenAllFiles",
                      [](Tracking& t) {
                          t.source("D.C");
                          t.pick_list({"A.C", "B.C", "C.C", "D.C"});
                      },
                      {{{"/A"}, {"A.C", "B.C", "C.C", "D.C"}, 0}, {{"/F"}, {}, 0}}},
        tracking_case{"AddedThenEditedFiles",
                      [](Tracking& t) {
                          t.source("D.C");
                          t.pick_list({"A.C", "B.C", "C.C", "D.C"});
                      },
                      {{{"/F"}, {"D.C"}, 0}, {{"/F"}, {}, 0}}},
        // A single-file run records its own file only: the added one still waits for /F.
        tracking_case{"AddedThenSingleFileThenEditedFiles",
                      [](Tracking& t) {
                          t.source("D.C");
                          t.pick_list({"A.C", "B.C", "C.C", "D.C"});
                          t.edit("B.C");
                      },
                      {{{"/F:A"}, {"A.C"}, 0}, {{"/F"}, {"B.C", "D.C"}, 0}, {{"/F"}, {}, 0}}},
        // Named with its ".C", the file is its own pick-list line all the same: its new date is
        // recorded, and the next edited-files run leaves it be. (The date recorded for it is
        // made older, so that a conversion within the same two seconds as /A still differs.)
        tracking_case{"SingleFileNamedWithItsDotC",
                      [](Tracking& t) {
                          t.edit("A.C");
                          t.edit("C.C");
                          // The line of A.C, whatever its date, dated 1/1/10 1:0:0.
                          std::string database = t.tree.read("CFILES.DAT");
                          const std::size_t end = database.find(" A.C\r\n");
                          const std::size_t begin = database.rfind('\n', end) + 1;
                          database.replace(begin, end - begin, "1/1/10 1:0:0");
                          t.tree.write("CFILES.DAT", database);
                      },
                      {{{"/F:a.c"}, {"A.C"}, 0}, {{"/F"}, {"C.C"}, 0}, {{"/F"}, {}, 0}}},
        tracking_case{"RemovedFromTheMiddleThenALaterOneEdited",
                      [](Tracking& t) {
                          t.pick_list({"A.C", "C.C"});
                          t.edit("C.C");
                      },
                      {{{"/F"}, {"C.C"}, 0}, {{"/F"}, {}, 0}}},
        // The missing file is named, the edited one converted, and the run fails.
        tracking_case{"MissingListedFile",
                      [](Tracking& t) {
                          t.pick_list({"A.C", "GONE.C", "C.C"});
                          t.edit("C.C");
                      },
                      {{{"/F"}, {"C.C"}, 2}}},
        tracking_case{"NameListedTwice",
                      [](Tracking& t) {
                          t.pick_list({"A.C", "B.C", "a.c"});
                          t.edit("A.C");
                      },
                      // The second line names the same file: it is converted once.
                      {{{"/F"}, {"A.C"}, 0}, {{"/F"}, {}, 0}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ListedFiles, MissingListedFileIsNamedAndTheDatabaseKept) {
    for (const char* name : {"A.C", "C.C"}) source(name);
    pick_list({"A.C", "C.C"});
    ASSERT_EQ(run({"/I"}), 0);
    const std::string database = tree.read("CFILES.DAT");
    pick_list({"A.C", "GONE.C", "C.C"});
    edit("C.C");
    EXPECT_EQ(run({"/F"}), 2);
    EXPECT_EQ(count(last_log, "ERROR! Could not open SRC\\GONE.C file: No such file or directory.\n"), 2) << last_log;
    EXPECT_NE(last_log.find("Finished processing C.C.\n"), std::string::npos) << last_log;
    EXPECT_TRUE(converted("C.C"));
    EXPECT_EQ(tree.read("CFILES.DAT"), database);
}

TEST_F(ListedFiles, NameListedTwiceIsConvertedOnce) {
    for (const char* name : {"A.C", "B.C"}) source(name);
    pick_list({"A.C", "B.C", "a.c"});
    ASSERT_EQ(run({"/I"}), 0);
    const std::string original = tree.read("SRC/A.C");
    ASSERT_EQ(run({"/A"}), 0);
    EXPECT_EQ(count(last_log, "\"Text of "), 2) << last_log;  // one record each
    EXPECT_EQ(tree.read("SRC/A.ORG"), original);
    EXPECT_EQ(count(tree.read("SRC/A.C"), "Compiled by KALDERO"), 1);
}

// Twenty files converted in one batch, the fifth of which cannot get its backup: the run stops
// right there, the four before it are put in place, and nothing after it is touched.
TEST_F(ListedFiles, BlockedBackupStopsTheBatchAtThatFile) {
    strings names;
    for (int i = 1; i <= 20; ++i) names.push_back((i < 10 ? "F0" : "F") + std::to_string(i) + ".C");
    for (const std::string& name : names) source(name);
    pick_list(names);
    ASSERT_EQ(run({"/I"}), 0);
    const std::string database = tree.read("CFILES.DAT");
    tree.write("SRC/F05.ORG/keep", "a directory where the backup would go");
    const tree_snapshot before = take_snapshot(tree.root());

    EXPECT_EQ(run({"/A"}), 2);
    EXPECT_EQ(processed(), (strings{"F01.C", "F02.C", "F03.C", "F04.C", "F05.C"})) << last_log;
    // The error stands right behind the file's summary, in place of its "Finished" line.
    EXPECT_NE(last_log.find("Processing F05.C.\nAdd @5    \"Text of F05.C\"\nTotal items detected: 1\n"
                            "  > NEW MODS.STR line 5 written.\nERROR! Could not create SRC\\F05.ORG file: Is a directory.\n"),
              std::string::npos)
        << last_log;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string stem = names[i].substr(0, 3);
        EXPECT_EQ(count(last_log, "Finished processing " + names[i] + ".\n"), i < 4 ? 1 : 0);
        EXPECT_EQ(converted(names[i]), i < 4);
        EXPECT_EQ(tree.exists("SRC/" + stem + ".ORG"), i <= 4);
        if (i < 4) {
            EXPECT_EQ(tree.read("SRC/" + stem + ".ORG"), before.files.at("SRC/" + names[i]));
        }
        EXPECT_FALSE(tree.exists("SRC/" + stem + ".TMP"));
    }
    EXPECT_EQ(tree.read("CFILES.DAT"), database);
}

// Right after /A, a line with seven calls, one of which names a record since blanked: the
// report names exactly that one, and no record the line uses counts as unreferenced.
TEST_F(ListedFiles, ReportChecksEveryCallOfALine) {
    write_edited("S.C", "void g(void) {\r\n  p(\"Text one\"); p(\"Text two\"); p(\"Text three\"); p(\"Text four\"); "
                        "p(\"Text five\"); p(\"Text six\"); p(\"Text seven\");\r\n}\r\n");
    pick_list({"S.C"});
    ASSERT_EQ(run({"/I"}), 0);
    ASSERT_EQ(run({"/A"}), 0);
    ASSERT_NE(tree.read("SRC/S.C").find("p(get_stringx(4,1)); p(get_stringx(4,2)); p(get_stringx(4,3)); "
                                        "p(get_stringx(4,4)); p(get_stringx(4,5)); p(get_stringx(4,6)); "
                                        "p(get_stringx(4,7));"),
              std::string::npos)
        << tree.read("SRC/S.C");
    std::string strfile = tree.read("MODS.STR");
    strfile.replace(3 + 100, 100, std::string(100, '\0'));  // record 2
    tree.write("MODS.STR", strfile);

    EXPECT_EQ(run({"/R", "/A"}), 0);
    EXPECT_EQ(count(last_log, "No string in "), 1) << last_log;
    EXPECT_NE(last_log.find("No string in MODS.STR for get_stringx(4,2) in C file line 3.\n"),
              std::string::npos)
        << last_log;
    EXPECT_EQ(count(last_log, "No get_stringx statement"), 0) << last_log;
}

}  // namespace
}  // namespace kaldero::testing
