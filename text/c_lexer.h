// The tokens of a whole C source text, read as a C compiler reads it: line splices
// (backslash-newline), block comments over many lines, line comments, character constants,
// string prefixes and preprocessor directives. Tolerant: any byte sequence gives tokens, and an
// unknown construct only gives odd tokens, never an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kaldero {

enum class token_kind { identifier, number, string, character, punct };

struct c_token {
    token_kind kind = token_kind::punct;
    std::size_t begin = 0;  // byte range in the text as given, splices inside it included
    std::size_t end = 0;
    std::string spelling;   // identifiers and punctuators, splices removed; empty otherwise
    bool prefixed = false;  // a literal with a prefix: L"x", u"x", U"x", u8"x"
    bool closed = true;     // a literal or character constant whose closing quote was found
    int directive = 0;      // the preprocessor directive it belongs to (1, 2, ...), 0 = none
};

std::vector<c_token> lex_c_text(std::string_view text);

struct literal_span {
    std::size_t begin = 0;  // offset of the opening quote
    std::size_t end = 0;    // offset just behind the closing quote
    bool operator==(const literal_span&) const = default;
};

// The plain string literals of the text (closed, without prefix), in order.
std::vector<literal_span> string_literal_spans(std::string_view text);

// The comments of a text, as lex_c_text passes over them: each from its "/*" or "//" to just
// behind its "*/" or to its line end (a block comment left open runs to the end of the text).
struct comment_reading {
    std::vector<literal_span> spans;  // in order, byte ranges in the text as given
    bool closed = true;               // every block comment closes before the text ends
    bool holds_opener = false;        // a block comment holds a "/*" (nesting would read it
                                      // otherwise)
};

// With `nested`, comments are read as compilers that nest them read them: a "/*" inside a block
// comment opens one more, and the comment ends only at the "*/" that closes the outermost.
comment_reading read_comments(std::string_view text, bool nested = false);

bool is_c_keyword(std::string_view name);

// The text with its splices (a backslash, any blanks, a line end) taken out.
std::string without_splices(std::string_view text);
// Whether the text holds a splice with blanks or tabs between its backslash and the line end.
bool has_blank_splice(std::string_view text);

}  // namespace kaldero
