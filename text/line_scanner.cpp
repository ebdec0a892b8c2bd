#include "text/line_scanner.h"

namespace kaldero {

namespace {

bool pair_at(std::string_view s, std::size_t i, char a, char b) {
    return i + 1 < s.size() && s[i] == a && s[i + 1] == b;
}

}  // namespace

CodeAndComment split_comment(std::string_view line) {
    CodeAndComment split;
    // The leading blank keeps every marker at position 1 or more, so 0 can mean "none".
    std::string work;
    work.reserve(line.size() + 1);
    work += ' ';
    work += line;

    std::size_t line_comment = 0;
    std::size_t block_start = 0;
    std::size_t block_end = 0;
    bool marker_found = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (!marker_found && pair_at(work, i, '/', '/')) {
            marker_found = true;
            line_comment = i;
        }
        if (!marker_found && pair_at(work, i, '/', '*')) {
            marker_found = true;
            block_start = i;
        }
        // A "*/" before the first marker closes a comment of an earlier line, not one of ours;
        // testing from the marker's own position on lets "/*/" open and close.
        if (marker_found && pair_at(work, i, '*', '/')) block_end = i;
    }

    if (marker_found) split.comment_text = work.substr(line_comment ? line_comment : block_start);

    std::size_t cut = work.size();
    if (line_comment != 0) {
        cut = line_comment;
    } else if (block_start != 0 && block_end != 0) {
        cut = block_start;
    }
    split.code = work.substr(1, cut - 1);
    return split;
}

std::string strip_comment(std::string_view line) { return split_comment(line).code; }

LinePieces split_at_quotes(std::string_view text) {
    LinePieces pieces;
    if (text.size() <= 2 || text.find('"') == std::string_view::npos) return pieces;

    // The literal closes at the first double quote after the opening one, backslash or not;
    // one that never closes runs to the end of the text.
    std::size_t open = text.find('"');
    std::size_t close = text.find('"', open + 1);
    std::size_t rest = close == std::string_view::npos ? text.size() : close + 1;
    pieces.before_text = text.substr(0, open);
    pieces.literal_text = text.substr(open, rest - open);
    pieces.rest_text = text.substr(rest);
    pieces.literal_body = unquote(pieces.literal_text);
    return pieces;
}

std::string unquote(std::string_view literal) {
    if (literal.size() <= 2) return {};
    return std::string(literal.substr(1, literal.size() - 2));
}

int next_comment_depth(int depth, std::string_view line) {
    if (line.find("/*") != std::string_view::npos) ++depth;
    if (line.find("*/") != std::string_view::npos) --depth;
    return depth;
}

}  // namespace kaldero
