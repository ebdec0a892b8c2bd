// Other character sets on Windows, where there is no iconv: code page 437 through the screen's
// own table, the others through the code pages the system has (MultiByteToWideChar). A name
// is read as iconv reads it, ignoring case; one that names no code page, or a code page the
// system lacks, fails as an unknown set does there.
#include <windows.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/charset.h"
#include "platform/screen.h"

namespace kaldero::platform {

namespace {

constexpr unsigned cp437 = 437;
constexpr unsigned ascii = 20127;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The number after `prefix` when `name` is the prefix and digits alone.
std::optional<unsigned> number_after(const std::string& name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    unsigned n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 99999) return std::nullopt;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n;
}

// The Windows code page of a character set's name, as iconv spells the common ones.
std::optional<unsigned> code_page_of(std::string_view charset) {
    const std::string name = upper(charset);
    static constexpr struct {
        const char* name;
        unsigned code_page;
    } named[] = {
        {"437", cp437},         {"CSPC8CODEPAGE437", cp437}, {"LATIN1", 28591},   {"L1", 28591},
        {"LATIN2", 28592},      {"LATIN3", 28593},           {"LATIN4", 28594},   {"CYRILLIC", 28595},
        {"ARABIC", 28596},      {"GREEK", 28597},            {"HEBREW", 28598},   {"LATIN5", 28599},
        {"LATIN7", 28603},      {"LATIN-9", 28605},          {"LATIN9", 28605},   {"KOI8-R", 20866},
        {"KOI8-U", 21866},      {"ASCII", ascii},            {"US-ASCII", ascii}, {"ANSI_X3.4-1968", ascii},
        {"SHIFT_JIS", 932},     {"SHIFT-JIS", 932},          {"SJIS", 932},       {"GBK", 936},
        {"GB2312", 936},        {"EUC-CN", 936},             {"BIG5", 950},       {"BIG-5", 950},
        {"EUC-KR", 51949},      {"EUC-JP", 20932},           {"GB18030", 54936},  {"MACINTOSH", 10000},
        {"MAC", 10000},
    };
    for (const auto& n : named)
        if (name == n.name) return n.code_page;
    // ISO-8859-N in its spellings: parts 1 to 9, 13 and 15 have code pages 28591 and on.
    for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-", "ISO8859"}) {
        if (const auto part = number_after(name, prefix)) {
            if ((*part >= 1 && *part <= 9) || *part == 13 || *part == 15) return 28590 + *part;
            return std::nullopt;
        }
    }
    for (std::string_view prefix : {"CP", "IBM", "WINDOWS-", "MS-"}) {
        if (const auto number = number_after(name, prefix)) return *number;
    }
    return std::nullopt;
}

bool converts(unsigned code_page, std::string_view bytes) {
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                               nullptr, 0) > 0;
}

// The offset of the first character of `bytes` that does not convert (double-byte code pages
// step over a lead byte and its trail).
std::size_t first_bad_character(unsigned code_page, std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[at])) ? 2 : 1;
        if (at + size > bytes.size() || !converts(code_page, bytes.substr(at, size))) return at;
        at += size;
    }
    return at;
}

std::optional<std::string> through_code_page(unsigned code_page, std::string_view bytes) {
    if (bytes.empty()) return std::string();
    const int size = static_cast<int>(bytes.size());
    const int wide_size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (wide_size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), wide_size);
    const int utf8_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (utf8_size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(utf8_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), utf8_size, nullptr, nullptr);
    return out;
}

}  // namespace

std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes,
                                           std::string& error) {
    const std::string name(charset);
    const std::optional<unsigned> code_page = code_page_of(charset);
    if (!code_page || (*code_page != cp437 && IsValidCodePage(*code_page) == 0)) {
        error = "the character set " + name + " is not known here";
        return std::nullopt;
    }
    const auto bad_at = [&](std::size_t offset) {
        error = "no " + name + " text at byte " + std::to_string(offset + 1);
        return std::nullopt;
    };
    if (*code_page == cp437) {
        // As iconv has code page 437: the bytes below 128 are themselves (control bytes
        // included), the others the glyphs the screen shows.
        std::string out;
        for (char c : bytes) {
            const auto b = static_cast<std::uint8_t>(c);
            if (b < 0x80) out += c; else out += screen::glyph(b);
        }
        return out;
    }
    if (*code_page == ascii) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) return bad_at(i);
    }
    if (std::optional<std::string> out = through_code_page(*code_page, bytes)) return out;
    return bad_at(first_bad_character(*code_page, bytes));
}

}  // namespace kaldero::platform
