#include "text/c_lexer.h"

#include <algorithm>
#include <iterator>
#include <array>
#include <cstdint>

namespace kaldero {

namespace {

bool is_identifier_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool is_identifier_char(unsigned char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Phase one: the text with every backslash-newline removed, and where each of its bytes came
// from, so that tokens found in the joined text keep their true byte ranges. Splices are rare:
// the map holds one entry per splice (the joined offset from which bytes lie `shift` further on).
struct spliced_text {
    std::string joined;
    std::string_view bytes;  // the joined text, or the text itself when it has no splice
    struct splice {
        std::size_t from;
        std::size_t shift;
    };
    std::vector<splice> splices;

    std::size_t origin(std::size_t i) const {
        // The last splice at or before i; the splices are in order.
        auto after = std::upper_bound(splices.begin(), splices.end(), i,
                                      [](std::size_t at, const splice& s) { return at < s.from; });
        return after == splices.begin() ? i : i + std::prev(after)->shift;
    }
};

// A backslash, then blanks or tabs (compilers take these as a splice too, with a warning), then
// the line end.
std::size_t splice_length(std::string_view text, std::size_t i) {
    if (text[i] != '\\') return 0;
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] == '\n') return j + 1 - i;
    if (j + 1 < text.size() && text[j] == '\r' && text[j + 1] == '\n') return j + 2 - i;
    return 0;
}

spliced_text remove_splices(std::string_view text) {
    spliced_text out;
    std::size_t i = text.find('\\');
    while (i != std::string_view::npos && splice_length(text, i) == 0) i = text.find('\\', i + 1);
    if (i == std::string_view::npos) {
        out.bytes = text;
        return out;
    }
    out.joined.reserve(text.size());
    out.joined.append(text.substr(0, i));
    while (i < text.size()) {
        if (const std::size_t n = splice_length(text, i); n != 0) {
            i += n;
            out.splices.push_back({out.joined.size(), i - out.joined.size()});
            continue;
        }
        out.joined += text[i];
        ++i;
    }
    out.bytes = out.joined;
    return out;
}

// The punctuators of more than one character: "<<=" ">>=" "..." "->" "++" "--" "<<" ">>" "<="
// ">=" "==" "!=" "&&" "||" "*=" "/=" "%=" "+=" "-=" "&=" "^=" "|=" "##", the longest read first,
// so that "<<=" is not read as "<" "<=".
std::size_t punctuator_length(std::string_view s, std::size_t i) {
    // Only these bytes begin a punctuator of more than one character; each is tested against
    // the few that begin with it, longest first.
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    const char third = i + 2 < s.size() ? s[i + 2] : '\0';
    switch (c) {
        case '<':
        case '>':
            if (next == c) return third == '=' ? 3 : 2;  // <<= >>= << >>
            return next == '=' ? 2 : 1;                  // <= >=
        case '.': return next == '.' && third == '.' ? 3 : 1;
        case '-': return next == '>' || next == '-' || next == '=' ? 2 : 1;
        case '+':
        case '&':
        case '|': return next == c || next == '=' ? 2 : 1;
        case '#': return next == '#' ? 2 : 1;
        case '=':
        case '!':
        case '*':
        case '/':
        case '%':
        case '^': return next == '=' ? 2 : 1;
        default: return 1;
    }
}

// From just behind an opening quote: the offset of the closing quote, or of the line end (or
// the text's end) when the literal is not closed on its logical line.
std::size_t quoted_end(std::string_view s, std::size_t i, char quote) {
    while (i < s.size() && s[i] != quote && s[i] != '\n')
        i += (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') ? 2 : 1;
    return std::min(i, s.size());
}

bool is_prefix(std::string_view name) { return name == "L" || name == "u" || name == "U" || name == "u8"; }

// A block comment opens at i: just behind its "*/", or the text's end when it stays open (then
// *open is set). Nested, each "/*" inside needs a "*/" of its own.
std::size_t block_comment_end(std::string_view s, std::size_t i, bool nested, bool* open) {
    int depth = 1;
    std::size_t at = i + 2;
    while (true) {
        const std::size_t close = s.find("*/", at);
        if (nested) {
            const std::size_t inner = s.find("/*", at);
            if (inner != std::string_view::npos && inner < close) {
                ++depth;
                at = inner + 2;
                continue;
            }
        }
        if (close == std::string_view::npos) {
            *open = true;
            return s.size();
        }
        at = close + 2;
        if (--depth == 0) return at;
    }
}

std::size_t line_comment_end(std::string_view s, std::size_t i) {
    const std::size_t eol = s.find('\n', i);
    return eol == std::string_view::npos ? s.size() : eol;
}

}  // namespace

bool is_c_keyword(std::string_view name) {
    // Every keyword is 2 to 9 letters long and begins with a lower-case letter or '_'.
    if (name.size() < 2 || name.size() > 9 || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
        return false;
    static constexpr std::array<std::string_view, 45> keywords = {
        "auto",     "break",   "case",     "char",   "const",    "continue", "default",
        "do",       "double",  "else",     "enum",   "extern",   "float",    "for",
        "goto",     "if",      "int",      "long",   "register", "return",   "short",
        "signed",   "sizeof",  "static",   "struct", "switch",   "typedef",  "union",
        "unsigned", "void",    "volatile", "while",  "inline",   "restrict", "_Bool",
        "far",      "near",    "huge",     "interrupt", "cdecl", "pascal",   "asm",
        "_far",     "_near",   "_huge"};
    for (std::string_view k : keywords)
        if (k.size() == name.size() && k[0] == name[0] && k == name) return true;
    return false;
}

std::vector<c_token> lex_c_text(std::string_view text) {
    const spliced_text joined = remove_splices(text);
    const std::string_view s = joined.bytes;
    const bool plain = joined.splices.empty();
    std::vector<c_token> tokens;
    tokens.reserve(s.size() / 4);

    bool line_start = true;  // nothing but blanks and comments since the last line end
    int directive = 0;
    int directives = 0;
    auto emit = [&](token_kind kind, std::size_t from, std::size_t to) -> c_token& {
        c_token t;
        t.kind = kind;
        t.begin = plain ? from : joined.origin(from);
        t.end = plain ? to : joined.origin(to - 1) + 1;
        t.directive = directive;
        if (kind == token_kind::identifier || kind == token_kind::punct)
            t.spelling = std::string(s.substr(from, to - from));
        line_start = false;
        tokens.push_back(std::move(t));
        return tokens.back();
    };
    auto emit_quoted = [&](std::size_t from, std::size_t quote_at, bool prefixed) {
        const char quote = s[quote_at];
        const std::size_t close = quoted_end(s, quote_at + 1, quote);
        const bool closed = close < s.size() && s[close] == quote;
        c_token& t = emit(quote == '"' ? token_kind::string : token_kind::character, from,
                          closed ? close + 1 : std::max(close, quote_at + 1));
        t.prefixed = prefixed;
        t.closed = closed;
        return closed ? close + 1 : close;
    };

    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            directive = 0;
            line_start = true;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // A comment stands for a blank: a directive goes on behind one that spans lines.
            bool open = false;
            i = block_comment_end(s, i, false, &open);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            i = line_comment_end(s, i);
        } else if (c == '#' && line_start) {
            directive = ++directives;
            emit(token_kind::punct, i, i + 1);
            ++i;
        } else if (c == '"' || c == '\'') {
            i = emit_quoted(i, i, false);
        } else if (is_identifier_start(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && is_identifier_char(static_cast<unsigned char>(s[j]))) ++j;
            if (j < s.size() && (s[j] == '"' || s[j] == '\'') && is_prefix(s.substr(i, j - i)))
                i = emit_quoted(i, j, true);
            else {
                emit(token_kind::identifier, i, j);
                i = j;
            }
        } else if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i + 1;
            while (j < s.size()) {
                const unsigned char d = static_cast<unsigned char>(s[j]);
                if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E' || s[j - 1] == 'p' || s[j - 1] == 'P'))
                    ++j;
                else if (is_identifier_char(d) || d == '.')
                    ++j;
                else
                    break;
            }
            emit(token_kind::number, i, j);
            i = j;
        } else {
            const std::size_t n = punctuator_length(s, i);
            emit(token_kind::punct, i, i + n);
            i += n;
        }
    }
    return tokens;
}

std::string without_splices(std::string_view text) { return std::string(remove_splices(text).bytes); }

bool has_blank_splice(std::string_view text) {
    for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
        if (splice_length(text, i) != 0 && (text[i + 1] == ' ' || text[i + 1] == '\t')) return true;
    }
    return false;
}

comment_reading read_comments(std::string_view text, bool nested) {
    const spliced_text joined = remove_splices(text);
    const std::string_view s = joined.bytes;
    comment_reading reading;
    auto note = [&](std::size_t from, std::size_t to) {
        reading.spans.push_back({joined.origin(from), joined.origin(to - 1) + 1});
    };
    // Only comments and quoted texts matter here: no other token holds a '/' or a quote, so the
    // bytes between them are passed over as lex_c_text would read them.
    static constexpr std::array<bool, 256> stops = [] {
        std::array<bool, 256> table{};
        table['/'] = table['"'] = table['\''] = true;
        return table;
    }();
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && !stops[static_cast<unsigned char>(s[i])]) ++i;
        if (i >= s.size()) break;
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == '/' && next == '*') {
            bool open = false;
            const std::size_t end = block_comment_end(s, i, nested, &open);
            if (open) reading.closed = false;
            if (!reading.holds_opener && s.substr(i + 2, end - i - 2).find("/*") != std::string_view::npos)
                reading.holds_opener = true;
            note(i, end);
            i = end;
        } else if (c == '/' && next == '/') {
            const std::size_t end = line_comment_end(s, i);
            note(i, end);
            i = end;
        } else if (c == '/') {
            ++i;
        } else {
            const std::size_t close = quoted_end(s, i + 1, c);
            i = close < s.size() && s[close] == c ? close + 1 : close;
        }
    }
    return reading;
}

std::vector<literal_span> string_literal_spans(std::string_view text) {
    std::vector<literal_span> spans;
    for (const c_token& t : lex_c_text(text))
        if (t.kind == token_kind::string && t.closed && !t.prefixed) spans.push_back({t.begin, t.end});
    return spans;
}

}  // namespace kaldero
