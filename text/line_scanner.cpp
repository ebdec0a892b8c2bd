#include "text/line_scanner.h"

#include <algorithm>

namespace kaldero {

CodeAndCommentViews split_comment_views(std::string_view line) {
    CodeAndCommentViews split;
    // The first "//" or "/*" is the marker.
    std::size_t marker = line.find('/');
    while (marker != std::string_view::npos &&
           !(marker + 1 < line.size() && (line[marker + 1] == '/' || line[marker + 1] == '*')))
        marker = line.find('/', marker + 1);
    if (marker == std::string_view::npos) {
        split.code = line;
        return split;
    }
    split.comment_text = line.substr(marker);
    // A block comment cuts the code only when it closes on the line; a "*/" before the marker
    // closes a comment of an earlier line, not this one, and searching from the marker's own
    // position on lets "/*/" open and close.
    const bool cuts = line[marker + 1] == '/' || line.find("*/", marker) != std::string_view::npos;
    split.code = cuts ? line.substr(0, marker) : line;
    return split;
}

CodeAndComment split_comment(std::string_view line) {
    const CodeAndCommentViews views = split_comment_views(line);
    return {std::string(views.code), std::string(views.comment_text)};
}

std::string strip_comment(std::string_view line) { return split_comment(line).code; }

LinePieceViews split_at_quotes_views(std::string_view text) {
    LinePieceViews pieces;
    // The literal closes at the first double quote after the opening one, backslash or not;
    // one that never closes runs to the end of the text.
    const std::size_t open = text.size() <= 2 ? std::string_view::npos : text.find('"');
    if (open == std::string_view::npos) return pieces;
    const std::size_t close = text.find('"', open + 1);
    const std::size_t rest = close == std::string_view::npos ? text.size() : close + 1;
    pieces.before_text = text.substr(0, open);
    pieces.literal_text = text.substr(open, rest - open);
    pieces.rest_text = text.substr(rest);
    if (pieces.literal_text.size() > 2) pieces.literal_body = pieces.literal_text.substr(1, pieces.literal_text.size() - 2);
    return pieces;
}

LinePieces split_at_quotes(std::string_view text) {
    const LinePieceViews views = split_at_quotes_views(text);
    return {std::string(views.before_text), std::string(views.literal_text), std::string(views.rest_text),
            std::string(views.literal_body)};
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

std::vector<literal_span> non_code_spans(std::string_view text) {
    comment_reading plain = read_comments(text);
    if (!plain.holds_opener) return std::move(plain.spans);
    const comment_reading nested = read_comments(text, true);
    if (!nested.closed) return std::move(plain.spans);
    // The comments of either reading, those of the nested one alone marked: up to the end of the
    // line where such a comment (or the plain one it ends in) ends, the readings may differ.
    struct part {
        literal_span span;
        bool nested_only;
    };
    std::vector<part> all;
    all.reserve(plain.spans.size() + nested.spans.size());
    for (const literal_span& span : plain.spans) all.push_back({span, false});
    const auto by_begin = [](const literal_span& a, const literal_span& b) { return a.begin < b.begin; };
    for (const literal_span& span : nested.spans) {
        const auto same = std::lower_bound(plain.spans.begin(), plain.spans.end(), span, by_begin);
        if (same == plain.spans.end() || !(*same == span)) all.push_back({span, true});
    }
    std::sort(all.begin(), all.end(), [](const part& a, const part& b) { return a.span.begin < b.span.begin; });
    const auto line_end_behind = [&](std::size_t end) {
        const std::size_t eol = text.find('\n', end - 1);
        return eol == std::string_view::npos ? text.size() : std::max(end, eol);
    };
    std::vector<literal_span> merged;
    bool open_nested = false;  // the last span merged holds a comment of the nested reading alone
    for (const part& p : all) {
        const std::size_t reach = merged.empty() ? 0 : open_nested ? line_end_behind(merged.back().end) : merged.back().end;
        if (!merged.empty() && p.span.begin <= reach) {
            merged.back().end = std::max(merged.back().end, p.span.end);
            open_nested = open_nested || p.nested_only;
            continue;
        }
        if (open_nested) merged.back().end = reach;
        merged.push_back(p.span);
        open_nested = p.nested_only;
    }
    if (open_nested) merged.back().end = line_end_behind(merged.back().end);
    return merged;
}

}  // namespace kaldero
