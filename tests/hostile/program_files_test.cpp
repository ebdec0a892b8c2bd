// The program's own files in hostile shapes: CFILES.DAT and STR_FILE.LST of garbage, string
// files with odd headers or that are directories, exclusion lists of 100,000 lines, and
// program files that cannot be read or written.

#include <cerrno>
#include <filesystem>
#include <string>

#include "driver/run_sequence.h"
#include "tests/hostile/hostile_tree.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;
using ProgramFiles = hostile_tree;

const std::string terminator = "0/0/0 0:0:0 ?END?";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Bytes that cannot name a path outside the tree.
std::string without_separators(std::string bytes) {
    for (char& c : bytes)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    return bytes;
}

TEST_F(ProgramFiles, GarbageDatabaseGivesWayToACompleteOne) {
    using namespace std::string_literals;
    const std::string cases[] = {
        random_bytes(4096, 3),
        std::string(1024 * 1024, '7') + "/1/1 1:1:1 NEWUSER.C\r\n",
        "99999999999/99999/4294967296 -1:-1:-1 NEWUSER.C\r\n1/2/3 4:5:6 SYSOPF.C\r\n",
        "1/2/3 4:5:6 NEW\0USER.C\r\n1/2/3 4:5:6\r\n"s,
        "1/2/3 4:5:6 CHAT.C\r\n1/2/3 4:5:6 BBSUTL.C\r\n",  // right names in the wrong places, no terminator
        "",
    };
    for (const std::string& database : cases) {
        SCOPED_TRACE(database.substr(0, 40));
        tree.write("CFILES.DAT", database);
        auto edited = run_keeping_invariants({"/F"});
        EXPECT_EQ(edited.exit_code, 0) << edited.out;
        const std::string written = tree.read("CFILES.DAT");
        EXPECT_TRUE(ends_with(written, terminator)) << written.substr(0, 200);
        // The database written from the pick list reads back as a sound one.
        auto again = run_keeping_invariants({"/F"});
        EXPECT_EQ(again.exit_code, 0) << again.out;
        EXPECT_EQ(again.out.find("Database Corrupt"), std::string::npos) << again.out;
    }
}

TEST_F(ProgramFiles, GarbagePickListIsWalkedWithoutHarm) {
    const std::string cases[] = {
        without_separators(random_bytes(8192, 5)),
        std::string(100000, 'N') + ".C\r\nNEWUSER.C\r\n",
        "\r\n\r\n \r\nNEWUSER.C  \r\n\tSYSOPF.C\r\n",
        "GFILES\r\nSRC\r\nNEWUSER.C",
    };
    for (const std::string& list : cases) {
        SCOPED_TRACE(list.substr(0, 40));
        tree.write("STR_FILE.LST", list);
        auto init = run_keeping_invariants({"/I"});
        EXPECT_EQ(init.exit_code, 0) << init.out;
        EXPECT_TRUE(ends_with(tree.read("CFILES.DAT"), terminator));
        // Every file of the list is converted, or the run names the one it could not open (an
        // empty line leads to the source directory, which is not a regular file).
        auto opened_all = [](const program_result& run) {
            return run.exit_code == 0 ||
                   (run.exit_code == 2 && (run.out.find("ERROR! Could not open") != std::string::npos ||
                                           run.out.find("ERROR! SRC\\ is not a regular file.") != std::string::npos));
        };
        auto edited = run_keeping_invariants({"/F"});
        EXPECT_TRUE(opened_all(edited)) << edited.exit_code << "\n" << edited.out;
        auto all = run_keeping_invariants({"/A"});
        EXPECT_TRUE(opened_all(all)) << all.exit_code << "\n" << all.out;
    }
}

TEST_F(ProgramFiles, OddStringFilesAreRefusedBeforeAnythingChanges) {
    struct case_ {
        const char* what;
        std::string bytes;  // empty with as_directory
        bool as_directory;
        const char* message;
    };
    const case_ cases[] = {
        {"header mark alone", "\xFF\xFF", false, "ERROR! MODS.STR has no usable header."},
        {"record length 0", std::string("\xFF\xFF\0", 3) + std::string(300, 'x'), false, "ERROR! MODS.STR has no usable header."},
        // A text may be cut to what a record holds; records of one byte hold none of it.
        {"record length 1", std::string("\xFF\xFF\x01", 3) + std::string(20, '\0'), false, "ERROR! MODS.STR has no usable header."},
        // Counted in 16 bits, record 32,768 would wrap onto the numbers sources already call.
        {"32,768 records", std::string("\xFF\xFF\x02", 3) + std::string(2 * 32768, '\0'), false, "ERROR! MODS.STR holds more than 32767 records."},
        {"a directory", "", true, "ERROR! MODS.STR is not a regular file."},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree.path("MODS.STR"));
        if (c.as_directory)
            fs::create_directory(tree.path("MODS.STR"));
        else
            tree.write("MODS.STR", c.bytes);
        const std::string newuser = tree.read("SRC/NEWUSER.C");
        auto result = run_keeping_invariants({"/F:NEWUSER"});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(log().find(std::string(c.message) + "\r\n"), std::string::npos) << log();
        EXPECT_EQ(tree.read("SRC/NEWUSER.C"), newuser);
        if (!c.as_directory) {
            EXPECT_EQ(tree.read("MODS.STR"), c.bytes);
        }
    }
}

TEST_F(ProgramFiles, UnusualButValidStringFilesTakeTheTexts) {
    struct case_ {
        const char* what;
        std::string bytes;
    };
    using namespace std::string_literals;
    const case_ cases[] = {
        {"empty: gets the default header", ""},
        {"one byte: no header, no record", "\xFF"},
        {"161-byte records without header", "Old text"s + std::string(153, '\0')},
        {"a part of a record at the end", "\xFF\xFF\x20Old text\0\0abc"s},
    };
    const std::string newuser = tree.read("SRC/NEWUSER.C");
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        tree.write("SRC/NEWUSER.C", newuser);
        tree.write("MODS.STR", c.bytes);
        auto result = run_keeping_invariants({"/F:NEWUSER"});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(tree.read("SRC/NEWUSER.C").find("get_stringx(4,"), std::string::npos);
        if (c.bytes.empty()) {
            EXPECT_EQ(tree.read("MODS.STR").substr(0, 3), "\xFF\xFF\x64");
        }
    }
    // Records of six bytes hold five characters: every longer text stays where it is, whole.
    tree.write("SRC/NEWUSER.C", newuser);
    tree.write("MODS.STR", "\xFF\xFF\x06");
    auto result = run_keeping_invariants({"/F:NEWUSER"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(tree.read("SRC/NEWUSER.C"), newuser);
    EXPECT_EQ(tree.read("MODS.STR"), "\xFF\xFF\x06");
    EXPECT_NE(tree.read("KALDERO.LOG").find("Kept (too long) \"Thank you for calling\"\r\n"), std::string::npos);
}

TEST_F(ProgramFiles, ExclusionListsOfAHundredThousandLines) {
    std::string strs, chrs, funcs;
    for (int i = 0; i < 100000; ++i) {
        strs += "Not this text " + std::to_string(i) + "\r\n";
        chrs += "zq#" + std::to_string(i) + "\r\n";
        funcs += "fn" + std::to_string(i) + "\r\n";
    }
    tree.write("STR_STRS.EXC", strs + "Press any key\r\n");
    tree.write("STR_CHRS.EXC", chrs + "account\r\n");
    tree.write("STR_FUNC.EXC", funcs + "outstr\r\n");
    auto result = run_keeping_invariants({"/F:NEWUSER"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    const std::string written = tree.read("SRC/NEWUSER.C");
    for (const char* kept : {"pl(\"Press any key\")", "pl(\"Your account has been created.\")",
                             "outstr(\"Thank you for calling\")"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    EXPECT_EQ(written.find("Welcome to our board"), std::string::npos) << "an unlisted literal stays";
}

// A directory, a FIFO or a device where the program reads a file of its own: the run says so
// and ends at once, before anything changed. A FIFO must not hang it, nor a device (reached
// through a link, as a string file linked to /dev/urandom would be) feed it without end.
TEST_F(ProgramFiles, ProgramFilesThatAreNotRegularFilesEndTheRun) {
    struct case_ {
        const char* name;
        std::vector<std::string> args;
    };
    const case_ cases[] = {
        {"CFILES.DAT", {"/F"}},          {"STR_FILE.LST", {"/A"}},   {"STR_STRS.EXC", {"/F:NEWUSER"}},
        {"KALDERO.CFG", {"/F:NEWUSER"}}, {"MODS.STR", {"/F:NEWUSER"}}, {"MODS.STR", {"/R", "/A"}},
        {"GFILES/MODS.STR", {"/A"}},     {"SRC/SYSOPF.C", {"/A"}},   {"SRC/SYSOPF.C", {"/F"}},
        {"SRC/SYSOPF.C", {"/R", "/A"}}, {"STR_FILE.LST", {"/I"}},  {"SRC/SYSOPF.C", {"/I"}},
    };
    enum class shape { directory, fifo, device };
#ifdef _WIN32
    // FIFOs and devices at a name are POSIX's: on Windows a directory stands for them all.
    const std::vector<shape> shapes{shape::directory};
#else
    const std::vector<shape> shapes{shape::directory, shape::fifo, shape::device};
#endif
    for (const case_& c : cases) {
        for (shape kind : shapes) {
            SCOPED_TRACE(std::string(c.name) + " " + c.args[0] + " as " +
                         (kind == shape::directory ? "a directory" : kind == shape::fifo ? "a FIFO" : "a device"));
            fs::rename(tree.path(c.name), tree.path("SAVED"));
            // The staged copy of the string file is fetched only when there is none in place.
            if (std::string(c.name) == "GFILES/MODS.STR") fs::rename(tree.path("MODS.STR"), tree.path("STAGED"));
            if (kind == shape::directory) fs::create_directory(tree.path(c.name));
#ifndef _WIN32
            if (kind == shape::fifo) {
                ASSERT_EQ(mkfifo(tree.path(c.name).c_str(), 0644), 0);
            }
#endif
            if (kind == shape::device) fs::create_symlink("/dev/zero", tree.path(c.name));
            const std::string newuser = tree.read("SRC/NEWUSER.C");
            fs::remove(tree.path("KALDERO.LOG"));
            auto result = run_keeping_invariants(c.args);
            EXPECT_EQ(result.exit_code, 2) << result.out;
            std::string shown = c.name;
            for (char& ch : shown)
                if (ch == '/') ch = '\\';
            EXPECT_NE(log().find("ERROR! " + shown + " is not a regular file.\r\n"), std::string::npos) << log();
            // In a batch the files in front of the odd one are done; none behind it.
            const bool in_front_done = std::string(c.name) == "SRC/SYSOPF.C" && c.args[0] == "/A";
            if (!in_front_done) {
                EXPECT_EQ(tree.read("SRC/NEWUSER.C"), newuser);
            }
            tree.write("SRC/NEWUSER.C", newuser);
            fs::remove(tree.path("SRC/NEWUSER.ORG"));
            fs::remove_all(tree.path(c.name));
            fs::rename(tree.path("SAVED"), tree.path(c.name));
            if (std::string(c.name) == "GFILES/MODS.STR") fs::rename(tree.path("STAGED"), tree.path("MODS.STR"));
        }
    }
    // The log is the one file that may be missing its shape: the messages still reach the screen.
    fs::remove(tree.path("KALDERO.LOG"));
    fs::create_directory(tree.path("KALDERO.LOG"));
    EXPECT_EQ(run_keeping_invariants({"/F:NEWUSER"}).exit_code, 0);
}

// A working directory that refuses every creation from some point of the run on, however early
// or late before the source's own work file: the run stops before any change.
TEST_F(ProgramFiles, UnwritableWorkingDirectoryStopsTheRunBeforeAnyChange) {
    bool work_file_refused = false;
    for (long n = 1; n < 1000 && !work_file_refused; ++n) {
        SCOPED_TRACE("creations refused from the " + std::to_string(n) + "th on");
        const refused_run run = run_refusing(tree, file_op::create, n, true);
        ASSERT_TRUE(run.fired) << "the run created no work file for SRC\\NEWUSER.C";
        work_file_refused = run.log.find("ERROR! Could not open SRC\\NEWUSER.TMP file: Permission denied.") != std::string::npos;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.after.files.count("SRC/NEWUSER.ORG"), 0u);
    }
    EXPECT_TRUE(work_file_refused);
}

// Refused creations, as an ordinary user meets them in a directory of someone else, made in
// the process itself so that they fail for root too.
TEST_F(ProgramFiles, EveryCreationRefusedChangesNothing) {
    const tree_snapshot before = take_snapshot(tree.root());
    const refused_run run = run_refusing(tree, file_op::create, 1, true);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.after.files.at("SRC/NEWUSER.C"), before.files.at("SRC/NEWUSER.C"));
    EXPECT_EQ(run.after.files.at("MODS.STR"), before.files.at("MODS.STR"));
    EXPECT_EQ(run.after.files.at("CFILES.DAT"), before.files.at("CFILES.DAT"));
}

}  // namespace
}  // namespace kaldero::testing
