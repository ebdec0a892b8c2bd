// Other programs' character sets read the same on every host (iconv on Linux, code pages on
// Windows): the same texts, and the same failures for the operator.
#include "platform/charset.h"

#include <gtest/gtest.h>

namespace kaldero::platform {
namespace {

TEST(CharsetToUtf8, CommonSetsInTheirUsualSpellings) {
    const struct {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ISO-8859-1", "G\xE4rten", "G\u00E4rten"},
        {"latin1", "\xE4", "\u00E4"},
        {"ISO-8859-15", "\xA4", "\u20AC"},
        {"CP1252", "\x80", "\u20AC"},
        {"KOI8-R", "\xC1", "\u0430"},
        {"IBM850", "\x82", "\u00E9"},
        // Code page 437 as iconv has it: control bytes stay control bytes (the glyphs are the
        // screen's alone), the upper half as the PC has it.
        {"CP437", "\x01\x82\xDB", "\x01\u00E9\u2588"},
        {"SHIFT_JIS", "\x82\xA0", "\u3042"},
        {"ISO-8859-1", "", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(charset_to_utf8(c.charset, c.bytes, error), c.utf8) << c.charset << ": " << error;
    }
}

TEST(CharsetToUtf8, UnknownSetsAndBytesThatAreNoTextOfTheSetFail) {
    const struct {
        const char* charset;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"NO-SUCH-SET", "a", "the character set NO-SUCH-SET is not known here"},
        {"ASCII", "ab\xE9", "no ASCII text at byte 3"},
        {"SHIFT_JIS", "a\x81", "no SHIFT_JIS text at byte 2"},  // a lead byte without its trail
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(charset_to_utf8(c.charset, c.bytes, error)) << c.charset;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace kaldero::platform
