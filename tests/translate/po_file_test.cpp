// The PO reader and writer, and the code page 437 glyphs texts travel in.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "translate/po_file.h"

namespace kaldero {
namespace {

// Parses PO text into entries, writes an entry back as text, and converts between code page 437
// bytes and their UTF-8 glyphs. The reader is tried on a file with the forms gettext tools write
// and on broken texts, where it must give a line and a cause. The round trip joins both halves:
// bytes become glyphs, the writer escapes and wraps them, and the reader must return the same
// strings. The last test takes the character conversion by itself, with malformed UTF-8 and an
// unknown character set.
TEST(PoFile, ReadsWhatPoToolsWrite) {
    const std::string text =
        "# translator's comment\r\n"
        "msgid \"\"\r\n"
        "msgstr \"\"\r\n"
        "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\r\n"
        "\r\n"
        "#. record 3, at most 160 bytes\n"
        "#: BBS.C:12 CHAT.C:7\n"
        "#: SYSOPF.C:99\n"
        "#, fuzzy, no-c-format\n"
        "#| msgid \"older\"\n"
        "msgctxt \"3\"\n"
        "msgid \"\"\n"
        "\"Two \"\n"
        "\"pieces\\t\\\"q\\\" \\\\ \\101\\x42\\n\"\n"
        "msgstr \"Zwei\"\n"
        "\"Teile\"\n"
        "\n"
        "msgid \"file\"\n"
        "msgid_plural \"files\"\n"
        "msgstr[0] \"Datei\"\n"
        "msgstr[1] \"Dateien\"\n"
        "\n"
        "#~ msgctxt \"9\"\n"
        "#~ msgid \"gone\"\n"
        "#~ msgstr \"weg\"\n";
    po_parse_result po = parse_po(text);
    ASSERT_EQ(po.error_line, 0) << po.error;
    // The header, the entry with context 3, the plural entry and the obsolete one, in file order.
    ASSERT_EQ(po.entries.size(), 4u);
    EXPECT_TRUE(po.entries[0].is_header());
    EXPECT_EQ(po_header_charset(po.entries[0]), "ISO-8859-1");

    const po_entry& e = po.entries[1];
    EXPECT_EQ(e.line, 11);
    EXPECT_EQ(e.context, "3");
    // The empty string and the two pieces after it are joined with nothing between them. Octal
    // \101 is 65, the letter A, and hexadecimal \x42 is 66, the letter B. The older msgid behind
    // the #| mark must not get in.
    EXPECT_EQ(e.original, "Two pieces\t\"q\" \\ AB\n");
    EXPECT_EQ(e.translation, "ZweiTeile");
    EXPECT_TRUE(e.has_flag("fuzzy"));
    EXPECT_TRUE(e.has_flag("no-c-format"));
    // Both #: lines add to one list, in the order they stand.
    EXPECT_EQ(e.references, (std::vector<std::string>{"BBS.C:12", "CHAT.C:7", "SYSOPF.C:99"}));
    EXPECT_EQ(e.extracted, (std::vector<std::string>{"record 3, at most 160 bytes"}));

    EXPECT_EQ(po.entries[2].plural, "files");
    // Of the plural forms, msgstr[0] becomes the translation.
    EXPECT_EQ(po.entries[2].translation, "Datei");
    EXPECT_TRUE(po.entries[3].obsolete);
    EXPECT_EQ(po.entries[3].original, "gone");
}

TEST(PoFile, NamesTheLineOfWhatCannotBeRead) {
    struct bad_case {
        const char* text;
        int line;
        const char* error;
    };
    const bad_case cases[] = {
        {"msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\nmsgtsr \"d\"\n", 5, "unknown keyword msgtsr"},
        {"msgid \"a\"\nmsgstr \"b\n", 2, "a string has no closing quote"},
        {"\"stray\"\n", 1, "a string stands without its keyword"},
        {"msgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"2\"\nmsgid \"cut", 5, "a string has no closing quote"},
        {"msgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"2\"\nmsgid \"cut here\"\n", 4, "the file ends inside an entry"},
        {"msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"\"\n", 1, "an entry has no msgstr"},
        {"msgid \"a\\q\"\nmsgstr \"\"\n", 1, "an unknown escape \\q"},
        {"msgid \"a\" x\nmsgstr \"\"\n", 1, "text follows a closing quote"},
        {"msgstr \"a\"\n", 1, "msgstr does not follow a msgid"},
    };
    for (const bad_case& c : cases) {
        po_parse_result po = parse_po(c.text);
        EXPECT_EQ(po.error_line, c.line) << c.text;
        EXPECT_EQ(po.error, c.error) << c.text;
    }
}

TEST(PoFile, WhatItWritesReadsBackTheSame) {
    po_entry entry;
    entry.extracted = {"record 7, at most 40 bytes", "not called by any listed source"};
    // Thirty places, up to SOURCE29.C:319, make a long list that must come back complete and in
    // order, however the writer lays it out.
    for (int i = 0; i < 30; ++i) entry.references.push_back("SOURCE" + std::to_string(i) + ".C:" + std::to_string(i * 11));
    entry.context = "7";
    std::string all_bytes;
    // Starts at 1 because a NUL byte ends a record and cannot be part of its text.
    for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
    entry.original = platform::cp437_to_utf8(all_bytes);
    entry.translation = "\\ and \" stay themselves";
    const std::string text = po_entry_text(entry);
    // Bytes 13 and 9 are in the text, but as glyphs, so neither a carriage return nor a tab may
    // appear in the output.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos) << "control bytes travel as glyphs";

    po_parse_result po = parse_po(text);
    ASSERT_EQ(po.error_line, 0) << po.error;
    ASSERT_EQ(po.entries.size(), 1u);
    EXPECT_EQ(po.entries[0].original, entry.original);
    EXPECT_EQ(po.entries[0].translation, entry.translation);
    EXPECT_EQ(po.entries[0].references, entry.references);
    EXPECT_EQ(po.entries[0].extracted, entry.extracted);
}

TEST(Charset, EveryByteGoesToItsGlyphAndBack) {
    for (int b = 1; b < 256; ++b) {
        const std::string glyph = platform::cp437_to_utf8(std::string(1, static_cast<char>(b)));
        auto c = platform::next_utf8_char(glyph, 0);
        ASSERT_TRUE(c) << b;
        // The decoded character must use up the whole string: one byte gives exactly one
        // character.
        EXPECT_EQ(c->size, glyph.size());
        EXPECT_EQ(platform::cp437_byte(c->code_point), b) << b;
    }
    // The literal is split because a hexadecimal escape takes all hex digits that follow; unsplit,
    // \x031 would be a single character.
    EXPECT_EQ(platform::cp437_to_utf8("\x03" "1Hi"), "\u2665" "1Hi");
    // Byte 10 has a glyph of its own, so two code points lead back to it: that glyph and the plain
    // line feed.
    EXPECT_EQ(platform::cp437_byte(U'\n'), 10) << "a line feed a tool wrote gives its byte";
    EXPECT_FALSE(platform::cp437_byte(U'\u20AC')) << "the euro sign is no code page 437 character";
    // 0xC3 opens a two-byte character whose second byte is not there.
    EXPECT_FALSE(platform::next_utf8_char("\xC3", 0));
    // C0 AF would be the slash, 0x2F, stretched to two bytes, a form UTF-8 forbids.
    EXPECT_FALSE(platform::next_utf8_char("\xC0\xAF", 0)) << "an overlong form";

    std::string error;
    EXPECT_EQ(platform::charset_to_utf8("ISO-8859-1", "\xE4", error), "\u00E4");
    EXPECT_FALSE(platform::charset_to_utf8("NO-SUCH-SET", "a", error));
    EXPECT_EQ(error, "the character set NO-SUCH-SET is not known here");
}

}  // namespace
}  // namespace kaldero
