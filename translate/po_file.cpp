/*
 * Reads the text of a PO file into entries and lays entries out as text again. The reader cuts the
 * text into lines, sorts each into comment, keyword or continued string, and lets read_quoted undo
 * the C escapes. One entry at a time is gathered in entry_ and moved to the result when a blank
 * line, the start of the next entry or the end of the text closes it. The first error stops the
 * reading but leaves the entries before it in the result, so a caller has to look at error_line
 * first. The header functions search the lines of the header's translation.
 */
#include "translate/po_file.h"

#include <algorithm>
#include <cstddef>

namespace kaldero {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The view points into the caller's text and must not outlive it. A carriage return goes only from
// the back, where a CR LF line end leaves it once the text is cut at the line feed.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> split_words(std::string_view s, char separator) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Each round moves start past the separator found, or to size + 1 when none was left, which
    // ends the loop. Empty pieces are dropped: "fuzzy, ,c-format" cut at commas gives two words.
    while (start <= s.size()) {
        std::size_t end = separator == ' ' ? s.find_first_of(" \t", start) : s.find(separator, start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view word = trimmed(s.substr(start, end - start));
        if (!word.empty()) words.emplace_back(word);
        start = end + 1;
    }
    return words;
}

int octal_digit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the quoted string at the start of s (after blanks): its value, or an error.
bool read_quoted(std::string_view s, std::string& value, std::string& error) {
    s = trimmed(s);
    if (s.empty() || s.front() != '"') {
        error = "a quoted string is missing";
        return false;
    }
    // i stands past the opening quote. Characters are appended to value without clearing it first,
    // which is how strings continued over several lines join into one text; after a failure value
    // may hold the part read so far.
    std::size_t i = 1;
    for (;;) {
        if (i >= s.size()) {
            error = "a string has no closing quote";
            return false;
        }
        char c = s[i++];
        if (c == '"') break;
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash in the last place has nothing to escape, and reading on would run past the
        // end of the view.
        if (i >= s.size()) {
            error = "a string has no closing quote";
            return false;
        }
        c = s[i++];
        switch (c) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case 'a': value += '\a'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'v': value += '\v'; break;
            case '\\': case '"': case '\'': case '?': value += c; break;
            case 'x': {
                int n = 0, digits = 0;
                while (i < s.size() && hex_digit(s[i]) >= 0) n = n * 16 + hex_digit(s[i++]), ++digits;
                if (digits == 0 || n > 255) {
                    error = "a \\x escape without its hex digits";
                    return false;
                }
                value += static_cast<char>(n);
                break;
            }
            default:
                // One to three octal digits make a byte: \101 gives (1 * 8 + 0) * 8 + 1 = 65, the
                // letter A. Three digits can reach 511, so the mask keeps the low eight bits.
                if (octal_digit(c) >= 0) {
                    int n = octal_digit(c);
                    for (int k = 0; k < 2 && i < s.size() && octal_digit(s[i]) >= 0; ++k) n = n * 8 + octal_digit(s[i++]);
                    value += static_cast<char>(n & 0xFF);
                    break;
                }
                error = std::string("an unknown escape \\") + c;
                return false;
        }
    }
    // Only blanks and a carriage return may stand after the closing quote, so two strings on one
    // line are refused.
    if (!trimmed(s.substr(i)).empty()) {
        error = "text follows a closing quote";
        return false;
    }
    return true;
}

// Holds the state of one reading and serves for one text only, since read moves the result out at
// its end.
class po_reader {
public:
    po_parse_result read(std::string_view text) {
        int number = 0;
        std::size_t start = 0;
        while (start < text.size() && result_.error_line == 0) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            line(++number, text.substr(start, end - start));
            start = end + 1;
        }
        // The last entry needs no blank line after it, so it is closed here. After an error this
        // is left out, as the open entry may be half read.
        if (result_.error_line == 0) finish_entry(true);
        return std::move(result_);
    }

private:
    void fail(int line, std::string why) {
        // A later error never replaces the first one, and a line number other than 0 is also what
        // stops the loop in read.
        if (result_.error_line != 0) return;
        result_.error_line = line;
        result_.error = std::move(why);
    }

    // An entry is complete once it has its msgstr; comments and keywords after that start the
    // next one.
    void finish_entry(bool at_end = false) {
        // The line stays 0 until a msgctxt or msgid has come, so comments with no entry below them
        // are dropped at the end of the text instead of making an empty entry.
        if (entry_.line != 0) {
            if (!has_translation_)
                fail(entry_.line, at_end ? "the file ends inside an entry" : "an entry has no msgstr");
            else
                result_.entries.push_back(std::move(entry_));
        }
        // target_ may point into the entry given up here and has to be cleared with it, or a
        // string without a keyword would land in the next entry.
        entry_ = po_entry{};
        has_original_ = has_translation_ = false;
        target_ = nullptr;
    }

    void line(int number, std::string_view raw) {
        std::string_view s = trimmed(raw);
        if (s.empty()) {
            // Comments gathered before any keyword survive a blank line and go with the next
            // entry. An entry that has its msgid but no msgstr yet fails here.
            if (entry_.line != 0) finish_entry();
            target_ = nullptr;
            return;
        }
        bool obsolete = false;
        if (s.starts_with("#~")) {
            // What follows the marker goes through the same steps as a live line, so an obsolete
            // entry may have continued strings too.
            s = trimmed(s.substr(2));
            if (s.starts_with("|")) return;  // the previous text of an obsolete entry
            obsolete = true;
            if (s.empty()) return;
        } else if (s.front() == '#') {
            if (has_translation_) finish_entry();
            comment(s);
            return;
        }
        if (s.front() == '"') {
            if (!target_) return fail(number, "a string stands without its keyword");
            std::string error;
            if (!read_quoted(s, *target_, error)) fail(number, error);
            return;
        }
        keyword(number, s, obsolete);
    }

    void comment(std::string_view s) {
        if (s.size() < 2) return;
        // Skips the # and the character that tells the kind of comment. "#: a.c:1 b.c:2" becomes
        // two references, while flags are cut at commas.
        std::string_view body = trimmed(s.substr(2));
        switch (s[1]) {
            case '.': entry_.extracted.emplace_back(body); break;
            case ':': for (auto& w : split_words(body, ' ')) entry_.references.push_back(std::move(w)); break;
            case ',': for (auto& w : split_words(body, ',')) entry_.flags.push_back(std::move(w)); break;
            default: break;  // the translator's own comments and previous texts
        }
    }

    void keyword(int number, std::string_view s, bool obsolete) {
        // The keyword ends at a blank or at the quote itself, so msgid"text" is read as well as
        // msgid "text".
        std::size_t end = 0;
        while (end < s.size() && !is_blank(s[end]) && s[end] != '"') ++end;
        const std::string_view word = s.substr(0, end);
        const std::string_view rest = s.substr(end);
        std::string* target = nullptr;
        if (word == "msgctxt" || word == "msgid") {
            if (has_translation_) finish_entry();
            // A finished entry has been closed just above, so an original still present means that
            // a second msgid, or a msgctxt after the msgid, came before any msgstr.
            if (has_original_) return fail(number, "an entry has no msgstr");
            if (word == "msgctxt") {
                if (entry_.context) return fail(number, "an entry has two msgctxt");
                entry_.context.emplace();
                target = &*entry_.context;
            } else {
                has_original_ = true;
                target = &entry_.original;
            }
            if (entry_.line == 0) entry_.line = number;
            entry_.obsolete = obsolete;
        } else if (word == "msgid_plural") {
            if (!has_original_ || has_translation_) return fail(number, "msgid_plural does not follow a msgid");
            entry_.plural.emplace();
            target = &*entry_.plural;
        } else if (word == "msgstr" || word.starts_with("msgstr[")) {
            if (!has_original_) return fail(number, "msgstr does not follow a msgid");
            // 7 is the length of "msgstr[", so msgstr[2] leaves "2]" here and a plain msgstr
            // leaves nothing.
            std::string scratch_index(word.substr(word.find('[') == std::string_view::npos ? word.size() : 7));
            const bool first = word == "msgstr" || scratch_index == "0]";
            if (word != "msgstr" && (scratch_index.empty() || scratch_index.back() != ']'))
                return fail(number, "a msgstr index is not closed");
            has_translation_ = true;
            target = first ? &entry_.translation : &scratch_;
            // The further forms still need a place to go, so that their strings and continued
            // lines are checked like any other.
            if (!first) scratch_.clear();
        } else {
            return fail(number, "unknown keyword " + std::string(word));
        }
        std::string error;
        if (!read_quoted(rest, *target, error)) return fail(number, error);
        // From here on, lines that hold only a string extend this text.
        target_ = target;
    }

    po_parse_result result_;
    po_entry entry_;
    bool has_original_ = false;
    bool has_translation_ = false;
    std::string* target_ = nullptr;
    std::string scratch_;  // the further forms of a plural entry, not kept
};

}  // namespace

bool po_entry::has_flag(std::string_view flag) const {
    // The whole flag has to match, upper and lower case included.
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string po_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        // A line feed must not stand inside a quoted string, because the reader cuts the text into
        // lines before it looks at quotes. Other control characters, such as a tab, go out as they
        // are.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string po_entry_text(const po_entry& entry) {
    std::string out;
    for (const std::string& e : entry.extracted) out += "#. " + e + "\n";
    // References a line of at most some 78 characters each, as PO tools lay them out.
    std::string refs;
    for (const std::string& r : entry.references) {
        // refs already counts its "#: " mark, and the 1 is the blank between two references. With
        // 70 characters so far, a reference of 7 makes 78 and still fits, one of 8 starts a new
        // line. A longer reference than the limit gets a line of its own.
        if (!refs.empty() && refs.size() + 1 + r.size() > 78) {
            out += refs + "\n";
            refs.clear();
        }
        refs += refs.empty() ? "#: " + r : " " + r;
    }
    if (!refs.empty()) out += refs + "\n";
    if (!entry.flags.empty()) {
        out += "#,";
        for (std::size_t i = 0; i < entry.flags.size(); ++i) out += (i ? ", " : " ") + entry.flags[i];
        out += "\n";
    }
    if (entry.context) out += "msgctxt " + po_quoted(*entry.context) + "\n";
    out += "msgid " + po_quoted(entry.original) + "\n";
    // A text of many lines (the header) goes a line per quoted string.
    const std::string& t = entry.translation;
    if (t.find('\n') == std::string::npos) {
        out += "msgstr " + po_quoted(t) + "\n";
    } else {
        // The empty first string is joined with those below it. "a\nb" goes out as "", "a\n" and
        // "b"; each piece keeps its line feed, so reading them back gives the same text.
        out += "msgstr \"\"\n";
        std::size_t start = 0;
        while (start < t.size()) {
            std::size_t end = t.find('\n', start);
            end = end == std::string::npos ? t.size() : end + 1;
            out += po_quoted(std::string_view(t).substr(start, end - start)) + "\n";
            start = end;
        }
    }
    // The blank line closes the entry for the reader.
    out += "\n";
    return out;
}

po_parse_result parse_po(std::string_view text) { return po_reader().read(text); }

std::string po_header_field(const po_entry& header, std::string_view field) {
    std::string_view t = header.translation;
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find('\n', start);
        if (end == std::string_view::npos) end = t.size();
        std::string_view line = t.substr(start, end - start);
        // The size test keeps the look at the colon inside the line. The colon must follow the
        // name at once, so "Content" does not find "Content-Type"; the first line that matches
        // wins.
        if (line.size() > field.size() && line.substr(0, field.size()) == field && line[field.size()] == ':')
            return std::string(trimmed(line.substr(field.size() + 1)));
        start = end + 1;
    }
    return {};
}

std::string po_header_charset(const po_entry& header) {
    const std::string type = po_header_field(header, "Content-Type");
    const std::size_t at = type.find("charset=");
    if (at == std::string::npos) return {};
    // 8 is the length of "charset=". From "text/plain; charset=UTF-8; x" the rest is "UTF-8; x",
    // cut at the semicolon to "UTF-8".
    std::string charset = type.substr(at + 8);
    const std::size_t end = charset.find_first_of("; \t");
    if (end != std::string::npos) charset.resize(end);
    return charset;
}

}  // namespace kaldero
