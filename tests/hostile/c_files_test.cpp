// C files no editor would make: NUL bytes, binary data, megabyte lines, no line ends, files that
// are directories or may not be written. Each is converted soundly or refused with a message,
// and nothing of it is lost.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/hostile/hostile_tree.h"
#include "tests/support/host.h"

namespace kaldero::testing {
namespace {

using CFiles = hostile_tree;
namespace fs = std::filesystem;

TEST_F(CFiles, LinesWithNulBytesGoThroughByteForByte) {
    using namespace std::string_literals;
    const std::string nul_in_literal = "  pl(\"Hidden\0 behind a nul\");\r\n"s;
    const std::string nul_in_code = "  x = 1;\0 pl(\"After the nul byte\");\r\n"s;
    tree.write("SRC/NULS.C", "f() {\r\n  pl(\"Before the nul lines\");\r\n" + nul_in_literal + nul_in_code +
                                 "  pl(\"After the nul lines\");\r\n}\r\n");
    auto result = run_keeping_invariants({"/F:NULS"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(without_numbers(tree.read("SRC/NULS.C")),
              "HEADER\r\nf() {\r\n  pl(CALL);\r\n" + nul_in_literal + nul_in_code + "  pl(CALL);\r\n}\r\n");
}

TEST_F(CFiles, BinaryFilesAreConvertedOrLeftWithoutLoss) {
    struct case_ {
        const char* name;
        std::string bytes;
    };
    std::string quoted = random_bytes(64 * 1024, 7);
    for (std::size_t i = 0; i < quoted.size(); i += 37) quoted[i] = (i / 37) % 9 == 0 ? '\n' : '"';
    // Inside one function body that nothing in the noise closes or comments out.
    for (char& c : quoted)
        if (c == '\x1A' || c == '{' || c == '}' || c == '/' || c == '\'' || c == '#') c = 'z';
    quoted = "f() {\n" + quoted;
    const case_ cases[] = {
        {"RANDOM", random_bytes(64 * 1024, 1)},  // Ctrl-Z bytes included: the text ends at the first
        {"QUOTED", quoted},                       // quotes and line ends in between
        {"ZEROS", std::string(10000, '\0')},
        {"ALLBYTES", [] { std::string s; for (int b = 0; b < 256; ++b) s += static_cast<char>(b); return s; }()},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        tree.write(std::string("SRC/") + c.name + ".C", c.bytes);
        auto result = run_keeping_invariants({std::string("/F:") + c.name});
        EXPECT_EQ(result.exit_code, 0) << result.out;
    }
    // The file with quotes has literals that may move; a second run finds the rest as it was.
    EXPECT_TRUE(tree.exists("SRC/QUOTED.ORG"));
    EXPECT_EQ(tree.read("SRC/QUOTED.ORG"), quoted);
}

TEST_F(CFiles, MegabyteLineIsWrittenWholeAndTheRestConverted) {
    std::string long_line = "  ";
    while (long_line.size() < 1024 * 1024) long_line += "pl(\"A literal in a long line\"); ";
    tree.write("SRC/LONG.C", "f() {\r\n  pl(\"In front of the long line\");\r\n" + long_line +
                                 "\r\n  pl(\"Behind the long line\");\r\n}\r\n");
    auto result = run_keeping_invariants({"/F:LONG"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    const std::string written = tree.read("SRC/LONG.C");
    EXPECT_NE(written.find("\r\n" + long_line + "\r\n"), std::string::npos);
    EXPECT_EQ(written.find("In front of the long line"), std::string::npos);
    EXPECT_EQ(written.find("Behind the long line"), std::string::npos);
}

TEST_F(CFiles, LineEndsAreKeptEvenWhenThereAreNone) {
    struct case_ {
        const char* name;
        const char* source;
        const char* expected;  // nullptr: the file stays as it is
    };
    const case_ cases[] = {
        {"NOEND", "f() { pl(\"Hello without a line end\"); }", "HEADER\r\nf() { pl(CALL); }"},
        {"UNIX", "f() {\n  pl(\"Unix line one\");\n  x();\n  pl(\"Unix line two\"); }",
         "HEADER\nf() {\n  pl(CALL);\n  x();\n  pl(CALL); }"},
        {"LASTOPEN", "f() {\r\n  pl(\"Closed line here\");\r\n  pl(\"Open last line\")",
         "HEADER\r\nf() {\r\n  pl(CALL);\r\n  pl(CALL)"},
        {"EMPTY", "", nullptr},
        {"ONLYEOL", "\r\n\r\n\n", nullptr},
        {"UNCLOSED", "  pl(\"Never closed", nullptr},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("SRC/") + c.name + ".C";
        tree.write(path, c.source);
        auto result = run_keeping_invariants({std::string("/F:") + c.name});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        if (c.expected == nullptr) {
            EXPECT_EQ(tree.read(path), c.source);
            EXPECT_FALSE(tree.exists(std::string("SRC/") + c.name + ".ORG"));
        } else {
            EXPECT_EQ(without_numbers(tree.read(path)), c.expected);
        }
    }
}

TEST_F(CFiles, DirectoryInPlaceOfACFileIsReportedAndStopsTheRun) {
    std::filesystem::create_directory(tree.path("SRC/DIRC.C"));
    auto single = run_keeping_invariants({"/F:DIRC"});
    EXPECT_EQ(single.exit_code, 2);
    EXPECT_NE(log().find("ERROR! SRC\\DIRC.C is not a regular file.\r\n"), std::string::npos) << log();
    EXPECT_FALSE(tree.exists("SRC/DIRC.TMP"));

    // In the pick list the run stops at it; the files in front of it are done, none behind it.
    tree.write("STR_FILE.LST", "NEWUSER.C\r\nDIRC.C\r\nSYSOPF.C\r\n");
    const std::string sysopf = tree.read("SRC/SYSOPF.C");
    auto batch = run_keeping_invariants({"/A"});
    EXPECT_EQ(batch.exit_code, 2);
    EXPECT_TRUE(tree.exists("SRC/NEWUSER.ORG"));
    EXPECT_EQ(tree.read("SRC/SYSOPF.C"), sysopf);
}

// The operator's read-only mark keeps a file out of the run, in a batch as when named alone;
// its CFILES.DAT line keeps its date, so that an edited-files run takes it once it may be
// written again. The other files are converted as usual.
TEST_F(CFiles, ReadOnlyCFileIsLeftAsItIs) {
    const auto line_of_newuser = [&] {
        const std::string database = tree.read("CFILES.DAT");
        const std::size_t end = database.find(" NEWUSER.C\r\n");
        const std::size_t start = database.rfind('\n', end);
        return database.substr(start == std::string::npos ? 0 : start + 1, end - start);
    };
    const std::string newuser_line = line_of_newuser();
    // Edited after the database was written, with a date of its own.
    tree.write("SRC/NEWUSER.C", tree.read("SRC/NEWUSER.C") + "void later(void) { pl(\"An edit made read-only\"); }\r\n");
    fs::last_write_time(tree.path("SRC/NEWUSER.C"), fs::file_time_type::clock::now() + std::chrono::hours(50));
    std::filesystem::permissions(tree.path("SRC/NEWUSER.C"), std::filesystem::perms(0444));
    const std::string newuser = tree.read("SRC/NEWUSER.C");
    const std::string sysopf = tree.read("SRC/SYSOPF.C");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/F:NEWUSER"}, {"/A"}}) {
        SCOPED_TRACE(args[0]);
        fs::remove(tree.path("KALDERO.LOG"));
        auto result = run_keeping_invariants(args);
        EXPECT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(log().find("SRC\\NEWUSER.C is read-only; left as it is.\r\n"), std::string::npos) << log();
        EXPECT_EQ(tree.read("SRC/NEWUSER.C"), newuser);
        EXPECT_FALSE(tree.exists("SRC/NEWUSER.ORG"));
        EXPECT_EQ(fs::status(tree.path("SRC/NEWUSER.C")).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_EQ(line_of_newuser(), newuser_line);
    }
    EXPECT_NE(tree.read("SRC/SYSOPF.C"), sysopf) << "the other files of the batch are converted";

    std::filesystem::permissions(tree.path("SRC/NEWUSER.C"), std::filesystem::perms(0644));
    auto edited = run_keeping_invariants({"/F"});
    EXPECT_EQ(edited.exit_code, 0) << edited.out;
    EXPECT_TRUE(tree.exists("SRC/NEWUSER.ORG"));
}


// Permission bits do not stop root: the refusals come from a failing disk (run_refusing).
std::optional<refused_run> refuse_until(const temp_tree& pristine, file_op op,
                                        const std::string& message) {
    for (long n = 1; n < 1000; ++n) {
        refused_run run = run_refusing(pristine, op, n, false);
        if (!run.fired) return std::nullopt;  // the run makes fewer calls: the file was never met
        if (run.log.find(message) != std::string::npos) return run;
    }
    return std::nullopt;
}

// A converted file takes its source's place only with the source's permission bits: one that
// cannot be given them is said, and the source stays as it was.
TEST_F(CFiles, PermissionBitsThatCannotBeCopiedAreReported) {
    KALDERO_NEEDS_POSIX("permission bits (Windows keeps only a read-only mark)");
    std::filesystem::permissions(tree.path("SRC/NEWUSER.C"), std::filesystem::perms(0640));
    const auto refused = refuse_until(tree, file_op::chmod,
                                      "ERROR! Could not give SRC\\NEWUSER.TMP the permissions of SRC\\NEWUSER.C; left as it is.");
    ASSERT_TRUE(refused) << "no refused permission change met SRC\\NEWUSER.C";
    EXPECT_EQ(refused->exit_code, 2);
    EXPECT_EQ(refused->after.files.at("SRC/NEWUSER.C"), tree.read("SRC/NEWUSER.C"));
    EXPECT_FALSE(refused->after.files.count("SRC/NEWUSER.TMP"));
}

TEST_F(CFiles, UnreadableCFileAndUnwritableSourceDirectoryAreRefused) {
    const auto unreadable = refuse_until(tree, file_op::open,
                                         "ERROR! Could not open SRC\\NEWUSER.C file: Permission denied.");
    ASSERT_TRUE(unreadable) << "no refused open met SRC\\NEWUSER.C";
    EXPECT_EQ(unreadable->exit_code, 2);

    const auto unwritable = refuse_until(tree, file_op::create,
                                         "ERROR! Could not open SRC\\NEWUSER.TMP file: Permission denied.");
    ASSERT_TRUE(unwritable) << "no refused creation met SRC\\NEWUSER.TMP";
    EXPECT_EQ(unwritable->exit_code, 2);
}

}  // namespace
}  // namespace kaldero::testing
