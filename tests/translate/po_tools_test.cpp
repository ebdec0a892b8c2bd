// /E and /T judged by the GNU gettext tools: what the program exports they accept, and what
// they make of it the program imports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

// A string file of records of length L, with the header FF FF L or, for a legacy file, none.
std::string strfile(int length, const std::vector<std::string>& records, bool header = true) {
    // The length goes into one byte, so lengths above 127, such as 161 and 255, still give the
    // right bit pattern after the cast to char.
    std::string bytes = header ? std::string{'\xFF', '\xFF', static_cast<char>(length)} : std::string();
    for (const std::string& r : records) {
        bytes += r;
        // Fills the record with NUL bytes; Hello in a record of 12 gets 7. A text must not be
        // longer than length, as the subtraction is unsigned and would wrap.
        bytes.append(static_cast<std::size_t>(length) - r.size(), '\0');
    }
    return bytes;
}

// Every byte 1..255 spread over records of at most length - 1 bytes.
std::vector<std::string> all_bytes_records(int length) {
    std::vector<std::string> records;
    std::string record;
    for (int b = 1; b < 256; ++b) {
        record += static_cast<char>(b);
        // The comma operator puts the clearing under the same if. The clear is needed because a
        // moved-from string has no specified content. With length 40 this gives six records of 39
        // bytes, and the last 21 bytes go into a seventh.
        if (static_cast<int>(record.size()) == length - 1) records.push_back(std::move(record)), record.clear();
    }
    if (!record.empty()) records.push_back(record);
    return records;
}

// Runs the real program and the gettext tools as separate processes in one temporary tree, so the
// tests see only exit codes, the log and the files left behind.
class PoTools : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
        tree.write("GFILES/README", "");
        tree.write("STR_FILE.LST", "BBS.C\r\nCHAT.C\r\n");
        tree.write("SRC/BBS.C",
                   "void greet(void)\r\n{\r\n  pl(get_stringx(4,1));\r\n"
                   "  /* get_stringx(4,2) in a comment */\r\n"
                   "  f = fopen(get_stringx(4,2), \"r\");\r\n  pl(get_stringx(5,3));\r\n}\r\n");
        tree.write("SRC/CHAT.C", "void chat(void)\r\n{\r\n  if (strcmp(s, get_stringx(4,2)) == 0) pl(get_stringx(4,1));\r\n}\r\n");
    }

    program_result run(const std::vector<std::string>& args) { return run_kaldero(tree.root(), args); }

    // A gettext tool run in the tree in a UTF-8 locale: its exit code, its output in *output.
    int tool(const std::string& command, std::string* output = nullptr) {
        // The command runs inside the tree, so tests can use bare file names. Error output is
        // merged in, because the tools print their complaints there.
        const std::string line = "cd '" + tree.root().string() + "' && LC_ALL=C.utf8 " + command + " 2>&1";
#ifdef _WIN32
        FILE* pipe = _popen(line.c_str(), "r");
#else
        FILE* pipe = popen(line.c_str(), "r");
#endif
        // -1 stands for a tool that could not be started, or below for one that did not exit
        // normally, and so never equals the expected 0.
        if (!pipe) return -1;
        std::string text;
        char buffer[4096];
        while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
#ifdef _WIN32
        const int status = _pclose(pipe);
        if (output) *output = text;
        return status;
#else
        // The POSIX call returns a wait status in which the exit code is packed, so it has to be
        // unpacked; the Windows branch uses the value as it is.
        const int status = pclose(pipe);
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    // msgfmt's verdict on a file: accepted with no error (a template's unfilled header fields
    // are warnings, as for every template).
    void expect_msgfmt_accepts(const std::string& name) {
        // The output is examined as well as the exit code and is printed if either check fails.
        std::string said;
        EXPECT_EQ(tool("msgfmt --check-header --check-format -o /dev/null " + name, &said), 0) << said;
        EXPECT_EQ(said.find("error"), std::string::npos) << said;
    }

    // Turns CR LF into LF, so expected log texts can be written with plain line feeds.
    std::string log() const { return replace_all(tree.read("KALDERO.LOG"), "\r\n", "\n"); }

    temp_tree tree;
};

TEST_F(PoTools, ExportNamesEachRecordItsPlacesAndTheNamesToKeep) {
    KALDERO_NEEDS_POSIX("the gettext tools and the shell of the build machine");
    // Lists my_open as a function whose text is a name, which is what gives record 4 its note to
    // keep it as it is.
    tree.write("STR_FUNC.EXC", "my_open\r\n");
    tree.write("SRC/CHAT.C", "void chat(void)\r\n{\r\n  if (strcmp(s, get_stringx(4,2)) == 0) pl(get_stringx(4,1));\r\n"
                             "  my_open(get_stringx(4,4));\r\n}\r\n");
    // Record 1 has control bytes, quotes, a backslash and a percent sign to be escaped or left
    // alone; record 3 is blank, and no source calls record 5.
    const std::string master = strfile(40, {"\x03" "1Hello\x03" "2 \"you\" \\ 100%", "BBS.DAT", "", "KEYS", "Spare"});
    tree.write("MODS.STR", master);
    auto r = run({"/E"});
    ASSERT_EQ(r.exit_code, 0) << log();
    const std::string pot = tree.read("MODS.POT");
    EXPECT_NE(pot.find("\"Project-Id-Version: MODS.STR\\n\"\n"), std::string::npos) << pot;
    EXPECT_NE(pot.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
    EXPECT_NE(pot.find("\"X-Kaldero-Record-Length: 40\\n\"\n\"X-Kaldero-Records: 5\\n\"\n"), std::string::npos);
    // The limit is 39 for a record length of 40, since one byte stays for the closing NUL. Byte 3
    // travels as the heart glyph.
    EXPECT_NE(pot.find("#. record 1, at most 39 bytes\n#: BBS.C:3 CHAT.C:3\nmsgctxt \"1\"\n"
                       "msgid \"\u2665" "1Hello\u2665" "2 \\\"you\\\" \\\\ 100%\"\nmsgstr \"\"\n"),
              std::string::npos) << pot;
    // The places are BBS.C:5 and CHAT.C:3. BBS.C:4 is missing because the call there stands in a
    // comment. The functions that use the text as a name are gathered from both files.
    EXPECT_NE(pot.find("#. record 2, at most 39 bytes\n#. used by fopen, strcmp: a name, keep it as it is\n"
                       "#: BBS.C:5 CHAT.C:3\nmsgctxt \"2\"\nmsgid \"BBS.DAT\"\n"),
              std::string::npos) << pot;
    EXPECT_EQ(pot.find("msgctxt \"3\""), std::string::npos) << "a blank record has no entry";
    EXPECT_NE(pot.find("#. used by my_open: a name, keep it as it is\n#: CHAT.C:4\nmsgctxt \"4\""), std::string::npos);
    EXPECT_NE(pot.find("#. record 5, at most 39 bytes\n#. not called by any listed source\nmsgctxt \"5\""),
              std::string::npos);
    // Record 1 contains 100%, yet it must not be flagged as a format string, or msgfmt would check
    // its translations for matching directives.
    EXPECT_EQ(pot.find("c-format"), std::string::npos);
    expect_msgfmt_accepts("MODS.POT");
    EXPECT_EQ(tree.read("MODS.STR"), master) << "an export changes no string file";
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
    EXPECT_FALSE(tree.exists("MODS.TMP"));
    EXPECT_NE(log().find("Operational Mode: Export\n"), std::string::npos);
}

// Exports a master, lets msgen copy each original into its translation, and imports the result,
// which must equal the master in bytes, header and blank records included.
TEST_F(PoTools, EveryLayoutExportsAndComesBackByteForByte) {
    KALDERO_NEEDS_POSIX("the gettext tools and the shell of the build machine");
    struct layout {
        int length;
        bool header;
    };
    // The lengths run from 2, where a record holds a single byte of text, to 255, the largest
    // value the header byte can hold. The last layout has no header, and its import must not add
    // one.
    for (const layout& l : {layout{2, true}, layout{40, true}, layout{100, true}, layout{161, true},
                            layout{255, true}, layout{161, false}}) {
        SCOPED_TRACE(l.length);
        std::vector<std::string> records = all_bytes_records(l.length);
        // Inserting at the second place needs at least one record; even length 255 gives two, of
        // 254 bytes and 1 byte.
        records.insert(records.begin() + 1, "");  // a blank record stays blank
        const std::string master = strfile(l.length, records, l.header);
        tree.write("GFILES/MODS.STR", master);  // the live file: there is no working copy
        ASSERT_EQ(run({"/E:ALL.POT"}).exit_code, 0) << log();
        expect_msgfmt_accepts("ALL.POT");
        ASSERT_EQ(tool("msgen -o ALL.PO ALL.POT"), 0);
        ASSERT_EQ(run({"/T:ALL.PO"}).exit_code, 0) << log();
        EXPECT_EQ(tree.read("ALL.STR"), master);
        // The program read the live file in GFILES, and neither run may leave a working copy
        // behind.
        EXPECT_FALSE(tree.exists("MODS.STR"));
    }
}

TEST_F(PoTools, WhatTheToolsMakeOfAnExportImports) {
    KALDERO_NEEDS_POSIX("the gettext tools and the shell of the build machine");
    const std::string master = strfile(60, {"Welcome to the board", "Press any key", "\x03" "3Goodbye!"});
    tree.write("MODS.STR", master);
    ASSERT_EQ(run({"/E"}).exit_code, 0);
    ASSERT_EQ(tool("msgen -o EN.PO MODS.POT"), 0);
    // msgcat reads the file and writes it again in its own layout, so this import shows that
    // wrapping and spacing do not matter.
    ASSERT_EQ(tool("msgcat -o CAT.PO EN.PO"), 0);
    ASSERT_EQ(run({"/T:CAT.PO"}).exit_code, 0) << log();
    EXPECT_EQ(tree.read("CAT.STR"), master);
    ASSERT_EQ(tool("msgmerge -q -o MERGED.PO EN.PO MODS.POT"), 0);
    // The name is given in lower case although the file is MERGED.PO; it must be found all the
    // same, and the output is named in upper case.
    ASSERT_EQ(run({"/T:merged.po"}).exit_code, 0) << log();
    EXPECT_EQ(tree.read("MERGED.STR"), master);

    // A filter's output comes back in code page 437 (the header kept, so its charset stays).
    ASSERT_EQ(tool("msgfilter --keep-header -i EN.PO -o DE.PO sed -e 's/a/\u00E4/g'"), 0);
    ASSERT_EQ(run({"/T:DE.PO"}).exit_code, 0) << log();
    // The filter turned each a into a-umlaut, two bytes in UTF-8 but the single byte 0x84 in a
    // record. The third text has no a and stays as it was.
    EXPECT_EQ(tree.read("DE.STR"), strfile(60, {"Welcome to the bo\x84rd", "Press \x84ny key", "\x03" "3Goodbye!"}));
    EXPECT_NE(log().find("Operational Mode: Translate\nRecords translated: 3\nRecords kept untranslated: 0\n"
                         "Fuzzy entries: 0\nStale entries: 0\nWrote DE.STR.\n"),
              std::string::npos) << log();
    EXPECT_EQ(tree.read("MODS.STR"), master);
    EXPECT_FALSE(tree.exists("CFILES.DAT"));
}

TEST_F(PoTools, ALatinOnePoImportsAsItsUtf8Form) {
    KALDERO_NEEDS_POSIX("the gettext tools and the shell of the build machine");
    // The texts use u-umlaut, sharp s and e acute, which exist both in code page 437 and in
    // ISO-8859-1. A heart glyph would make the conversion to Latin-1 fail.
    const std::string master = strfile(60, {"Gr\x81\xE1" "e", "caf\x82"});
    tree.write("MODS.STR", master);
    ASSERT_EQ(run({"/E"}).exit_code, 0);
    ASSERT_EQ(tool("msgen -o EN.PO MODS.POT"), 0);
    std::string said;
    ASSERT_EQ(tool("msgconv --to-code=ISO-8859-1 -o L1.PO EN.PO", &said), 0) << said;
    // Makes sure the PO really declares the other character set; otherwise the import below would
    // prove nothing about it.
    ASSERT_NE(tree.read("L1.PO").find("charset=ISO-8859-1"), std::string::npos);
    ASSERT_EQ(run({"/T:L1.PO"}).exit_code, 0) << log();
    EXPECT_EQ(tree.read("L1.STR"), master);
}

TEST_F(PoTools, BadInputIsRefusedWithEveryCauseAndNothingWritten) {
    const std::string master = strfile(12, {"Hello", "World", "Bye"});
    const std::string head = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // One import: the PO text, the command line, and what must be in the log, the exit code and
    // DE.STR afterwards.
    struct bad_case {
        const char* name;
        std::string po;                        // DE.PO's text; empty: none written
        std::vector<std::string> args;
        std::vector<std::string> lines;        // in the log, in this order
        int exit_code;
        const char* written;                   // DE.STR afterwards, or nullptr for none
    };
    const std::string untouched = strfile(12, {"Hello", "World", "Bye"});
    // In the first case the 19 bytes exceed the 11 that a record of 12 can hold, and the euro sign
    // has no byte. The third translation fits, so the total is 2, and one bad record is enough to
    // stop the writing. The stale case does write: record 1 has another original, record 9 does
    // not exist and record 3 is fuzzy, so only World becomes Welt.
    const std::vector<bad_case> cases = {
        {"too long and outside code page 437, every one listed",
         head + "msgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hallo und guten Tag\"\n\n"
                "msgctxt \"2\"\nmsgid \"World\"\nmsgstr \"Welt \u20AC\"\n\nmsgctxt \"3\"\nmsgid \"Bye\"\nmsgstr \"Tsch\u00FC\u00DF\"\n",
         {"/T:DE.PO"},
         {"ERROR! DE.PO line 4, record 1: the translation is 19 bytes long, the record holds at most 11.",
          "ERROR! DE.PO line 8, record 2: the translation holds \u20AC, which code page 437 lacks.",
          "ERROR! DE.STR was not written: 2 translations do not fit their records."},
         2, nullptr},
        {"a NUL byte", head + "msgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Ha\\0llo\"\n", {"/T:DE.PO"},
         {"ERROR! DE.PO line 4, record 1: the translation holds a NUL byte, which ends a record."}, 2, nullptr},
        {"stale and unknown entries keep the master's texts",
         head + "msgctxt \"1\"\nmsgid \"Hullo\"\nmsgstr \"Hallo\"\n\nmsgctxt \"9\"\nmsgid \"Nine\"\nmsgstr \"Neun\"\n\n"
                "msgctxt \"2\"\nmsgid \"World\"\nmsgstr \"Welt\"\n\n#, fuzzy\nmsgctxt \"3\"\nmsgid \"Bye\"\nmsgstr \"Tsch\"\n",
         {"/T:DE.PO"},
         {"DE.PO line 4: record 1 holds another text now; it keeps that text.",
          "DE.PO line 8: MODS.STR holds no record \"9\"; the entry is not used.",
          "Make a new template with KALDERO /E and bring the PO up to date with msgmerge.",
          "Records translated: 1", "Records kept untranslated: 0", "Fuzzy entries: 1", "Stale entries: 2"},
         0, "stale"},
        {"a truncated PO", head + "msgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hal", {"/T:DE.PO"},
         {"ERROR! DE.PO line 6: a string has no closing quote."}, 2, nullptr},
        {"a syntax error", head + "msgctxt \"1\"\nmsgid \"Hello\"\nmsgstring \"Hallo\"\n", {"/T:DE.PO"},
         {"ERROR! DE.PO line 6: unknown keyword msgstring."}, 2, nullptr},
        {"a charset iconv lacks", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KLINGON-1\\n\"\n", {"/T:DE.PO"},
         {"ERROR! DE.PO cannot be read: the character set KLINGON-1 is not known here."}, 2, nullptr},
        {"/T without a name", "", {"/T"}, {"ERROR! /T needs the PO file to read, as in /T:DE.PO."}, 2, nullptr},
        {"a PO that is not there", "", {"/T:DE.PO"}, {"ERROR! Could not open DE.PO file: No such file or directory."}, 2, nullptr},
        {"a PO named as the string file", head, {"/T:MODS.PO"},
         {"ERROR! MODS.STR would overwrite the string file MODS.STR; rename the PO file."}, 2, nullptr},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.write("MODS.STR", master);
        // Clears what the previous case left, so an old DE.STR or log cannot satisfy this one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(tree.path("DE.STR"));
        std::filesystem::remove(tree.path("DE.PO"));
        std::filesystem::remove(tree.path("KALDERO.LOG"));
        if (!c.po.empty()) tree.write("DE.PO", c.po);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << log();
        const std::string text = log();
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = text.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << text;
            // The next search starts behind this line, which enforces the order. If a line is
            // missing, at stays where it was and the remaining lines are still looked for.
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(tree.exists("DE.STR"), c.written != nullptr);
        if (c.written) {
            // The written field only says whether a file is expected; the content compared is
            // fixed here, as a single case in the table writes one.
            EXPECT_EQ(tree.read("DE.STR"), strfile(12, {"Hello", "Welt", "Bye"}));
        }
        EXPECT_EQ(tree.read("MODS.STR"), untouched);
    }
}

// SetUp makes no string file, so both the working copy and the live file are absent. No gettext
// tool is used, so this test has no POSIX condition.
TEST_F(PoTools, WithoutAStringFileThereIsNothingToExport) {
    auto r = run({"/E"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(log().find("ERROR! Neither MODS.STR nor GFILES\\MODS.STR is there: no texts to work on.\n"),
              std::string::npos) << log();
    EXPECT_FALSE(tree.exists("MODS.POT"));
}

TEST_F(PoTools, TheSampleTreeExportsAfterItsConversion) {
    KALDERO_NEEDS_POSIX("the gettext tools and the shell of the build machine");
    temp_tree sample;
    // Works on a copy, because the runs below write into the directory they are given.
    copy_directory(std::filesystem::path(KALDERO_SOURCE_DIR) / "sample", sample.root());
    ASSERT_EQ(run_kaldero(sample.root(), {"/I"}).exit_code, 0);
    ASSERT_EQ(run_kaldero(sample.root(), {"/A"}).exit_code, 0);
    // The export has to follow the conversion: only then do the sources contain calls for the
    // moved texts, which the check for uncalled records needs.
    ASSERT_EQ(run_kaldero(sample.root(), {"/E"}).exit_code, 0);
    const std::string pot = sample.read("MODS.POT");
    EXPECT_EQ(pot.find("not called by any listed source"), std::string::npos) << "every moved text is called";
    std::string said;
    // tool changes into the fixture's own tree, not the sample's, so the template is named by its
    // full path, quoted for the shell.
    EXPECT_EQ(tool("msgfmt --check-header --check-format -o /dev/null '" + sample.path("MODS.POT").string() + "'", &said),
              0) << said;
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
}

}  // namespace
}  // namespace kaldero::testing
