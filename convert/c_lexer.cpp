#include "convert/c_lexer.h"

namespace kaldero {

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// From just behind an opening quote: the offset just behind the matching quote, or npos when
// the line ends first. A backslash takes the next character with it, whatever it is.
std::size_t skip_quoted(std::string_view line, std::size_t i, char quote) {
    while (i < line.size()) {
        char c = line[i];
        if (c == '\\') {
            i += 2;
        } else if (c == quote) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<literal_span> string_literal_spans(std::string_view line) {
    std::vector<literal_span> spans;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            std::size_t close = line.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            i = close + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t end = skip_quoted(line, i + 1, c);
            if (end == std::string_view::npos) break;
            // A prefix (L, u8, ...) makes it a literal of another kind, which stays as it is.
            bool prefixed = i > 0 && is_identifier_char(line[i - 1]);
            if (c == '"' && !prefixed) spans.push_back({i, end});
            i = end;
            continue;
        }
        ++i;
    }
    return spans;
}

}  // namespace kaldero
