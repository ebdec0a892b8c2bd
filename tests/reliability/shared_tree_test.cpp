// A BBS tree shared with other processes and other users: links planted at the names the
// program creates, two runs at once, a file listed under several spellings, a source edited by
// someone else while a run works, sources that are links or share a name stem, and a reader of
// the output that goes away.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_sequence.h"
#include "platform/clock.h"
#include "tests/support/failing_disk.h"
#include "platform/files.h"
#include "platform/moments.h"
#include "tests/support/fresh_run.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// One whole run in this process, the clock fixed at 14:05 (the backup of the string file is
// KD_1405.STR, its work name KD_1405.TMP), standard output silenced.
int run_here(const fs::path& root, std::vector<std::string> args, platform::disk& disk = platform::host_disk()) {
    scoped_cwd cwd(root);
    quiet_stdout quiet;
    platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
    args.insert(args.begin(), "kaldero");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = kaldero_main(static_cast<int>(args.size()), argv.data(), disk);
    platform_afresh();
    platform::set_fake_clock(std::nullopt);
    return code;
}

std::string log_text(const fs::path& root) {
    return fs::exists(root / "KALDERO.LOG") ? read_file(root / "KALDERO.LOG") : std::string();
}

// The sample tree, initialised by /I; with `staged`, the working string file is in place, so
// that a run backs it up instead of fetching it.
void prepare(const fs::path& root, bool staged) {
    copy_tree(fs::path(KALDERO_SOURCE_DIR) / "sample", root);
    if (staged) write_file(root / "MODS.STR", read_file(root / "GFILES/MODS.STR"));
    ASSERT_EQ(run_here(root, {"/I"}), 0);
    // Without the lines of /I, whatever a test finds in the log comes from the run it looks at.
    fs::remove(root / "KALDERO.LOG");
}

// What a run leaves, without the log and the database (whose dates are those of the moment).
std::map<std::string, std::string> result_files(const fs::path& root) {
    auto files = take_snapshot(root).files;
    files.erase("KALDERO.LOG");
    files.erase("CFILES.DAT");
    return files;
}

TEST(shared_tree, links_planted_at_the_names_a_run_creates_are_never_followed) {
#ifdef _WIN32
    GTEST_SKIP() << "needs symbolic links, which a Windows test program may not make";
#else
    scratch_tree victims;
    struct case_ {
        const char* name;
        bool staged;
    };
    const std::string temp_of_backup = "SRC/NEWUSER.ORG.lnk" + std::to_string(getpid());
    const case_ cases[] = {
        {"SRC/NEWUSER.TMP", true}, {"SRC/newuser.tmp", true}, {"CFILES.TMP", true},
        {"KD_1405.TMP", true},     {"MODS.TMP", false},       {"SRC/NEWUSER.ORG", true},
        {temp_of_backup.c_str(), true},
    };
    for (bool staged : {true, false}) {
        scratch_tree clean;
        prepare(clean.root(), staged);
        ASSERT_EQ(run_here(clean.root(), {"/A"}), 0);
        const auto expected = result_files(clean.root());
        for (const case_& c : cases) {
            if (c.staged != staged) continue;
            for (bool dangling : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : ""));
                scratch_tree t;
                prepare(t.root(), staged);
                const fs::path victim = victims.path(std::string("victim-") + (dangling ? "d" : "f"));
                fs::remove(victim);
                if (!dangling) write_file(victim, "someone else's file\n");
                fs::create_symlink(victim, t.path(c.name));
                const tree_snapshot before = take_snapshot(t.root());

                EXPECT_EQ(run_here(t.root(), {"/A"}), 0) << log_text(t.root());
                if (dangling) {
                    EXPECT_FALSE(fs::exists(victim)) << "created through a dangling link";
                } else {
                    EXPECT_EQ(read_file(victim), "someone else's file\n");
                }
                EXPECT_EQ(result_files(t.root()), expected);
                for (const auto& broken : check_invariants(before, t.root(), {.strfile_before_path = staged ? "MODS.STR" : "GFILES/MODS.STR", .run_completed = true}))
                    ADD_FAILURE() << broken;
                EXPECT_TRUE(work_files_left(t.root()).empty());
            }
        }
    }
#endif
}

TEST(shared_tree, a_run_leaves_a_directory_another_run_holds_unchanged) {
#ifdef _WIN32
    GTEST_SKIP() << "needs flock on a directory, the POSIX form of the run's lock";
#else
    scratch_tree t;
    prepare(t.root(), true);
    for (const char* dir : {".", "SRC"}) {
        SCOPED_TRACE(dir);
        const int held = open(t.path(dir).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        const auto before = result_files(t.root());
        fs::remove(t.path("KALDERO.LOG"));
        const program_result result = run_kaldero(t.root(), {"/A"});
        close(held);
        EXPECT_EQ(result.exit_code, 2);
        const std::string shown = std::string(dir) == "." ? t.root().string() : "SRC\\";
        EXPECT_NE(log_text(t.root()).find("ERROR! Another KALDERO run is working on " + shown + ".\r\n"),
                  std::string::npos)
            << log_text(t.root());
        EXPECT_EQ(result_files(t.root()), before);
    }
    // Released, the same run goes through.
    EXPECT_EQ(run_kaldero(t.root(), {"/A"}).exit_code, 0);
#endif
}

TEST(shared_tree, a_file_system_that_cannot_lock_is_noted_and_the_run_goes_on) {
    scratch_tree t;
    prepare(t.root(), true);
    failing_disk unlockable;
    unlockable.arm({file_op::lock, 1, ENOLCK, failure::error, true});
    const int code = run_here(t.root(), {"/A"}, unlockable);
    EXPECT_EQ(code, 0);
    const std::string log = log_text(t.root());
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = log.find("cannot be locked", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, 1u) << log;
    EXPECT_TRUE(fs::exists(t.path("SRC/NEWUSER.ORG")));
}

TEST(shared_tree, two_runs_started_together_never_lose_a_source) {
    scratch_tree base;
    generate_tree(base.root(), {.files = 12, .lines = 150, .records = 200, .seed = 3});
    ASSERT_EQ(run_kaldero(base.root(), {"/I"}).exit_code, 0);
    fs::remove(base.root() / "KALDERO.LOG");
    const tree_snapshot before = take_snapshot(base.root());
    int kept_out = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        scratch_tree t;
        copy_tree(base.root(), t.root());
        child_process first = start_kaldero(t.root(), {"/A"});
        child_process second = start_kaldero(t.root(), {"/A"});
        const child_end a = wait_for(first);
        const child_end b = wait_for(second);
        for (const child_end& end : {a, b}) EXPECT_TRUE(end.exit_code == 0 || end.exit_code == 2) << end.exit_code;
        EXPECT_TRUE(a.exit_code == 0 || b.exit_code == 0);
        const int refused = (a.exit_code == 2) + (b.exit_code == 2);
        kept_out += refused;
        std::size_t said = 0;
        const std::string log = log_text(t.root());
        for (std::size_t at = 0; (at = log.find("ERROR! Another KALDERO run is working on", at)) != std::string::npos; ++at)
            ++said;
        EXPECT_EQ(said, static_cast<std::size_t>(refused)) << log;
        for (const auto& broken : check_invariants(before, t.root(), {.strfile_before_path = "GFILES/MODS.STR", .run_completed = true}))
            ADD_FAILURE() << broken;
        // Every file converted once: each backup is the original.
        for (int f = 1; f <= 12; ++f) {
            const std::string name = "SRC/FILE" + std::to_string(f);
            EXPECT_EQ(read_file(t.path(name + ".ORG")), before.files.at(name + ".C"));
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::cout << "two runs at once: 50 rounds, " << kept_out << " runs kept out by the lock\n";
}

// A helper thread renaming a source to its work name and back, over and over (as `mv X.C
// X.TMP; mv X.TMP X.C` in a loop), beside all-files runs: whatever moment a run meets the
// file at, no source is lost, each is either as it was or converted, and no work file is left.
// A run that finds the source at its work name leaves it there and says so.
TEST(shared_tree, a_source_renamed_to_its_work_name_and_back_is_never_lost) {
    scratch_tree base;
    generate_tree(base.root(), {.files = 4, .lines = 60, .records = 40, .seed = 11});
    ASSERT_EQ(run_kaldero(base.root(), {"/I"}).exit_code, 0);
    fs::remove(base.root() / "KALDERO.LOG");
    const tree_snapshot before = take_snapshot(base.root());
    // What each source becomes in a run that nothing disturbs, its header line aside and its
    // record numbers blotted out (a source left as it is adds no records for those behind it).
    const auto body = [](const std::string& text) {
        std::string rest = text.substr(text.find('\n') + 1);
        const std::string call = "get_stringx(4,";
        for (std::size_t at = rest.find(call); at != std::string::npos; at = rest.find(call, at + 1)) {
            std::size_t end = at + call.size();
            while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
            if (end > at + call.size() && end < rest.size() && rest[end] == ')') rest.replace(at, end + 1 - at, "CALL");
        }
        return rest;
    };
    std::map<std::string, std::string> converted;
    {
        scratch_tree clean;
        copy_tree(base.root(), clean.root());
        ASSERT_EQ(run_kaldero(clean.root(), {"/A"}).exit_code, 0);
        for (int f = 1; f <= 4; ++f) {
            const std::string name = "SRC/FILE" + std::to_string(f) + ".C";
            converted[name] = body(read_file(clean.path(name)));
        }
    }
    int in_the_way = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        scratch_tree t;
        copy_tree(base.root(), t.root());
        const fs::path source = t.path("SRC/FILE2.C");
        const fs::path work = t.path("SRC/FILE2.TMP");
        std::atomic<bool> stop = false;
        std::thread mover([&] {
            // Each pair completes: the loop stops only with the source back under its name (on
            // Windows a rename waits while the run has the file open).
            std::error_code ec;
            while (!stop) {
                fs::rename(source, work, ec);
                if (ec) continue;
                do fs::rename(work, source, ec);
                while (ec);
            }
        });
        const child_end run = wait_for(start_kaldero(t.root(), {"/A"}));
        stop = true;
        mover.join();
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2) << run.exit_code;
        const std::string log = log_text(t.root());
        if (log.find("ERROR! SRC\\FILE2.TMP is in the way; move it and run again.") != std::string::npos) ++in_the_way;
        for (int f = 1; f <= 4; ++f) {
            const std::string name = "SRC/FILE" + std::to_string(f) + ".C";
            ASSERT_TRUE(fs::exists(t.path(name))) << name << " lost\n" << log;
            const std::string now = read_file(t.path(name));
            const bool old = now == before.files.at(name);
            EXPECT_TRUE(old || body(now) == converted.at(name)) << name << "\n" << log;
            // A converted source has its original beside it.
            const fs::path backup = t.path(name.substr(0, name.size() - 2) + ".ORG");
            if (!old) {
                EXPECT_TRUE(fs::exists(backup) && read_file(backup) == before.files.at(name)) << name << "\n" << log;
            }
        }
        EXPECT_TRUE(work_files_left(t.root()).empty()) << log;
        if (::testing::Test::HasFailure()) break;
    }
    std::cout << "rename loop beside 40 runs: " << in_the_way << " found the source at its work name\n";
}

// A file someone else left at a work name is not the run's to remove: that source is left as
// it is and the run ends as failed; the other sources are converted.
TEST(shared_tree, a_file_at_a_work_name_that_the_run_did_not_make_stays) {
    for (const char* name : {"SRC/NEWUSER.TMP", "SRC/newuser.tmp"}) {
        SCOPED_TRACE(name);
        scratch_tree t;
        prepare(t.root(), true);
        write_file(t.path(name), "someone's notes\r\n");
        const auto before = result_files(t.root());
        EXPECT_EQ(run_here(t.root(), {"/A"}), 2);
        EXPECT_NE(log_text(t.root()).find("ERROR! SRC\\NEWUSER.TMP is in the way; move it and run again.\r\n"),
                  std::string::npos) << log_text(t.root());
        EXPECT_EQ(read_file(t.path(name)), "someone's notes\r\n");
        EXPECT_EQ(read_file(t.path("SRC/NEWUSER.C")), before.at("SRC/NEWUSER.C"));
        EXPECT_FALSE(fs::exists(t.path("SRC/NEWUSER.ORG")));
        EXPECT_NE(read_file(t.path("SRC/SYSOPF.C")), before.at("SRC/SYSOPF.C"));
        EXPECT_FALSE(fs::exists(t.path(platform::work_record_name)));
    }
}

// The source directory swapped for a link to another directory while a pass works: the steps
// still to come (the look at the source, the backup, the rename) are made in the directory the
// pass found, and nothing is made or changed where the link leads.
TEST(shared_tree, a_source_directory_swapped_for_a_link_during_the_pass_changes_nothing_elsewhere) {
    KALDERO_NEEDS_POSIX("symbolic links, which a Windows test program may not make");
    scratch_tree t;
    prepare(t.root(), true);
    scratch_tree elsewhere;
    copy_tree(t.path("SRC"), elsewhere.path("SRC"));
    const tree_snapshot outside = take_snapshot(elsewhere.root());
    const std::string original = read_file(t.path("SRC/NEWUSER.C"));
    platform::set_moment_hook([&](std::string_view moment, const std::string& host) {
        if (moment != "before replacing" || !host.ends_with("NEWUSER.C")) return;
        fs::rename(t.path("SRC"), t.path("REAL"));
        fs::create_directory_symlink(elsewhere.path("SRC"), t.path("SRC"));
    });
    const int code = run_here(t.root(), {"/F:NEWUSER"});
    platform::set_moment_hook(nullptr);
    EXPECT_EQ(code, 0) << log_text(t.root());
    EXPECT_EQ(take_snapshot(elsewhere.root()).files, outside.files);
    EXPECT_NE(read_file(t.path("REAL/NEWUSER.C")), original);
    EXPECT_EQ(read_file(t.path("REAL/NEWUSER.ORG")), original);
    EXPECT_FALSE(fs::exists(t.path("REAL/NEWUSER.TMP")));
}

// A link planted at a file the run writes in place, symbolic or a second (hard) name: the run
// never writes through it. At the working string file it stops before anything is changed; at
// the log it says so on standard error and goes on without the log. The outside file keeps its
// bytes either way.
TEST(shared_tree, a_link_at_a_file_written_in_place_is_never_written_through) {
    scratch_tree victims;
    struct case_ {
        const char* name;
        bool symbolic;
    };
    for (const case_& c : {case_{"MODS.STR", true}, case_{"MODS.STR", false}, case_{"KALDERO.LOG", true},
                           case_{"KALDERO.LOG", false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.symbolic ? " as a symbolic link" : " as a hard link"));
#ifdef _WIN32
        if (c.symbolic) continue;  // a Windows test program may not make symbolic links
#endif
        scratch_tree t;
        prepare(t.root(), true);
        const fs::path victim = victims.path("victim");
        fs::remove(victim);
        const std::string outside = std::string(c.name) == "MODS.STR" ? read_file(t.path("MODS.STR")) : "someone's log\r\n";
        write_file(victim, outside);
        fs::remove(t.path(c.name));
        if (c.symbolic)
            fs::create_symlink(victim, t.path(c.name));
        else
            fs::create_hard_link(victim, t.path(c.name));
        const auto sources = result_files(t.root());

        const program_result result = run_kaldero(t.root(), {"/A"});
        EXPECT_EQ(read_file(victim), outside);
        if (std::string(c.name) == "MODS.STR") {
            EXPECT_EQ(result.exit_code, 2);
            EXPECT_NE(log_text(t.root()).find("ERROR! MODS.STR is a link; the run writes no file through a link.\r\n"),
                      std::string::npos) << log_text(t.root());
            EXPECT_EQ(result_files(t.root()), sources) << "nothing changed";
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_EQ(result.err, "kaldero: KALDERO.LOG is a link; the run writes no file through a link.\n");
            EXPECT_NE(read_file(t.path("SRC/NEWUSER.C")), sources.at("SRC/NEWUSER.C")) << "the run went on";
        }
    }
}

TEST(shared_tree, a_file_listed_under_several_spellings_is_converted_once) {
    scratch_tree t;
    copy_tree(fs::path(KALDERO_SOURCE_DIR) / "sample", t.root());
    // Four of the five lines lead to SRC/NEWUSER.C. The first spelling is converted and the other
    // three are each logged: newuser.c comes out as SRC\NEWUSER.C, and NewUser.C behind ../SRC/
    // likewise in capitals.
    write_file(t.path("STR_FILE.LST"), "BBSUTL.C\r\nNEWUSER.C\r\nnewuser.c\r\n./NEWUSER.C\r\n../SRC/NewUser.C\r\n");
    ASSERT_EQ(run_here(t.root(), {"/I"}), 0);
    fs::remove(t.path("KALDERO.LOG"));
    const tree_snapshot before = take_snapshot(t.root());
    EXPECT_EQ(run_here(t.root(), {"/A"}), 0);
    const std::string log = log_text(t.root());
    for (const char* line : {"SRC\\NEWUSER.C is listed twice; converted once.\r\n",
                             "SRC\\./NEWUSER.C is listed twice; converted once.\r\n",
                             "SRC\\../SRC/NEWUSER.C is listed twice; converted once.\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(read_file(t.path("SRC/NEWUSER.ORG")), before.files.at("SRC/NEWUSER.C"));
    for (const auto& broken : check_invariants(before, t.root(), {.strfile_before_path = "GFILES/MODS.STR", .run_completed = true}))
        ADD_FAILURE() << broken;
}

TEST(shared_tree, a_source_edited_by_someone_else_during_the_run_is_left_as_it_is) {
    for (const char* args : {"/A", "/F:NEWUSER"}) {
        // Written over in place, or saved as a new file renamed over the old one (an editor).
        for (bool by_rename : {false, true}) {
            SCOPED_TRACE(std::string(args) + (by_rename ? ", renamed over" : ", in place"));
            scratch_tree t;
            prepare(t.root(), true);
            const std::string original = read_file(t.path("SRC/NEWUSER.C"));
            // The added text is one a run would move out of the source, so equal bytes at the end
            // also show that the edit itself was not converted.
            const std::string edited = original + "void later(void) { pl(\"An edit of its own\"); }\r\n";
            const std::string db = read_file(t.path("CFILES.DAT"));
            // The edit lands after the file was read and before the converted text takes its place.
            platform::set_moment_hook([&](std::string_view moment, const std::string& host) {
                if (moment != "before replacing" || !host.ends_with("NEWUSER.C")) return;
                // Writing in place keeps the file's inode and changes its contents, a rename puts
                // another inode at the name; the run must notice both.
                write_file(by_rename ? host + ".new" : host, edited);
                if (by_rename) fs::rename(host + ".new", host);
            });
            const int code = run_here(t.root(), {args});
            // The hook refers to locals of this round, so it must go before they do.
            platform::set_moment_hook(nullptr);
            EXPECT_EQ(code, 2);
            EXPECT_NE(log_text(t.root()).find("ERROR! SRC\\NEWUSER.C changed during the run; left as it is.\r\n"),
                      std::string::npos) << log_text(t.root());
            EXPECT_EQ(read_file(t.path("SRC/NEWUSER.C")), edited);
            // The backup made before the file waited is a copy of a version someone wrote.
            if (fs::exists(t.path("SRC/NEWUSER.ORG"))) {
                const std::string backup = read_file(t.path("SRC/NEWUSER.ORG"));
                EXPECT_TRUE(backup == original || backup == edited);
            }
            EXPECT_TRUE(work_files_left(t.root()).empty());
            // The database stays byte for byte as it was, even under /A, where other files are
            // converted.
            EXPECT_EQ(read_file(t.path("CFILES.DAT")), db);
            // The other files of the batch were converted all the same.
            if (std::string(args) == "/A") {
                EXPECT_TRUE(fs::exists(t.path("SRC/SYSOPF.ORG")));
            }
        }
    }
}

TEST(shared_tree, sources_sharing_a_name_stem_keep_their_own_work_files_and_backups) {
    scratch_tree t;
    copy_tree(fs::path(KALDERO_SOURCE_DIR) / "sample", t.root());
    const std::string header = "#define GREETING \"A greeting from the header\"\r\nvoid hello(void) { pl(\"Hello from the header\"); }\r\n";
    write_file(t.path("SRC/NEWUSER.H"), header);
    // Appending relies on the sample list ending with a line end; otherwise its last name and
    // NEWUSER.H would become one.
    write_file(t.path("STR_FILE.LST"), read_file(t.path("STR_FILE.LST")) + "NEWUSER.H\r\n");
    ASSERT_EQ(run_here(t.root(), {"/I"}), 0);
    const tree_snapshot before = take_snapshot(t.root());
    // Twice: the second run (nothing new to move) must not replace either backup.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(run_here(t.root(), {"/A"}), 0);
        // NEWUSER.C and NEWUSER.H differ only in the extension, so the header's backup adds .ORG
        // to the whole name; had both dropped it, the two would claim one backup.
        EXPECT_EQ(read_file(t.path("SRC/NEWUSER.ORG")), before.files.at("SRC/NEWUSER.C"));
        EXPECT_EQ(read_file(t.path("SRC/NEWUSER.H.ORG")), header);
        EXPECT_NE(read_file(t.path("SRC/NEWUSER.H")).find("get_stringx(4,"), std::string::npos);
        for (const auto& broken : check_invariants(before, t.root(), {.strfile_before_path = "GFILES/MODS.STR", .run_completed = true}))
            ADD_FAILURE() << broken;
    }
}

TEST(shared_tree, a_source_that_is_a_link_is_converted_where_its_file_is) {
    KALDERO_NEEDS_POSIX("symbolic links, which a Windows test program may not make");
    scratch_tree t;
    prepare(t.root(), true);
    fs::create_directory(t.path("REAL"));
    const std::string original = read_file(t.path("SRC/NEWUSER.C"));
    fs::rename(t.path("SRC/NEWUSER.C"), t.path("REAL/NEWUSER.C"));
    fs::create_symlink("../REAL/NEWUSER.C", t.path("SRC/NEWUSER.C"));
    const tree_snapshot before = take_snapshot(t.root());
    EXPECT_EQ(run_here(t.root(), {"/F:NEWUSER"}), 0) << log_text(t.root());
    for (const auto& broken : check_invariants(before, t.root(), {.run_completed = true})) ADD_FAILURE() << broken;
    EXPECT_TRUE(fs::is_symlink(t.path("SRC/NEWUSER.C")));
    EXPECT_EQ(fs::read_symlink(t.path("SRC/NEWUSER.C")), "../REAL/NEWUSER.C");
    EXPECT_NE(read_file(t.path("REAL/NEWUSER.C")).find("get_stringx(4,"), std::string::npos);
    EXPECT_EQ(read_file(t.path("REAL/NEWUSER.ORG")), original);
    EXPECT_FALSE(fs::is_symlink(t.path("REAL/NEWUSER.ORG")));
    EXPECT_FALSE(fs::exists(t.path("SRC/NEWUSER.ORG")));
}

TEST(shared_tree, a_database_without_its_end_says_so) {
    for (const char* text : {"", "1/2/14 3:4:5 NEWUSER.C\r\n"}) {
        SCOPED_TRACE(text);
        scratch_tree t;
        prepare(t.root(), true);
        write_file(t.path("CFILES.DAT"), text);
        run_here(t.root(), {"/F"});
        EXPECT_NE(log_text(t.root()).find("CFILES.DAT is incomplete.\r\n"), std::string::npos) << log_text(t.root());
    }
    // The counter-check: a whole database must not bring the note, or one written on every run
    // would pass above.
    scratch_tree whole;
    prepare(whole.root(), true);
    run_here(whole.root(), {"/F"});
    EXPECT_EQ(log_text(whole.root()).find("is incomplete"), std::string::npos);
}

TEST(shared_tree, an_output_nobody_reads_any_more_does_not_stop_the_run) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a pipe handed to the program as its output, and bash";
#else
    scratch_tree base;
    prepare(base.root(), true);
    // Standard output a pipe whose reader is gone before the first write.
    {
        scratch_tree t;
        copy_tree(base.root(), t.root());
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[1], STDOUT_FILENO);
            if (chdir(t.root().c_str()) != 0) _exit(127);
            execl(KALDERO_BINARY, KALDERO_BINARY, "/A", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_TRUE(work_files_left(t.root()).empty());
        EXPECT_TRUE(fs::exists(t.path("SRC/CHAT.ORG")));
    }
    // As an operator writes it.
    {
        scratch_tree t;
        copy_tree(base.root(), t.root());
        const std::string command = "cd '" + t.root().string() + "' && '" + KALDERO_BINARY +
                                    "' /A | head -1 >/dev/null; echo ${PIPESTATUS[0]} > status";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(read_file(t.path("status")), "0\n");
        EXPECT_TRUE(work_files_left(t.root()).empty());
        EXPECT_TRUE(fs::exists(t.path("SRC/CHAT.ORG")));
    }
#endif
}

}  // namespace
}  // namespace kaldero::testing
