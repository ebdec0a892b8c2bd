// Takes one source line apart: its comment, and its code at each string literal in turn.
// Purely positional: only "/*", "*/", "//" and the double quote are known.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/c_lexer.h"

namespace kaldero {

// A text split at its first literal; all empty when it holds none.
struct LinePieces {
    std::string before_text;   // in front of the first double quote
    std::string literal_text;  // the first literal with its quotes
    std::string rest_text;     // behind the literal's closing quote
    std::string literal_body;  // literal_text without its first and last character
};

// A line split at its comment.
struct CodeAndComment {
    std::string code;          // what strip_comment gives
    std::string comment_text;  // from the line's first comment marker to its end; empty when none
};

// Longest line (line end included) the scanner takes apart; longer lines are not scanned.
inline constexpr std::size_t scanner_line_limit = 179;

CodeAndComment split_comment(std::string_view line);
// The same split as views into the line.
struct CodeAndCommentViews {
    std::string_view code;
    std::string_view comment_text;
};
CodeAndCommentViews split_comment_views(std::string_view line);
// The code part of the line.
std::string strip_comment(std::string_view line);
// The block-comment count after a line: one up for "/*", one down for "*/", each at most once
// per line, wherever the characters stand.
int next_comment_depth(int depth, std::string_view line);
// Splits text at its first literal into before_text, literal_text, rest_text and literal_body.
LinePieces split_at_quotes(std::string_view text);
// The same split as views into the text.
struct LinePieceViews {
    std::string_view before_text;
    std::string_view literal_text;
    std::string_view rest_text;
    std::string_view literal_body;
};
LinePieceViews split_at_quotes_views(std::string_view text);
std::string unquote(std::string_view literal);

// What is no code in a whole source text, as byte ranges in order, none overlapping: its
// comments as a compiler reads them (lex_c_text), and, when the text also reads as one written
// for a compiler that nests comments (read_comments nested, every comment closed), what such a
// compiler takes as comment as well, to the end of the line where that comment ends (the two
// readings of the line may differ up to there). Only literals outside them are the code's.
std::vector<literal_span> non_code_spans(std::string_view text);

}  // namespace kaldero
