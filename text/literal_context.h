// Where each string literal of a C source stands, and whether that place lets it leave the
// source. The BBS fetches a moved text into one static buffer, valid only until the next fetch,
// and a call is no constant: so a literal may move only where its text is used at once, as
// part of one argument of a call. The view is a small tolerant one, not a parser: braces,
// parentheses, statements and directives, kept across lines and through conditional
// compilation. Where it is unsure, it keeps the literal.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kaldero {

// Why a literal stays, for the reasons its place alone decides, in the order they are tested.
enum class keep_reason { none, joined, directive, constant, stored };

const char* keep_reason_word(keep_reason reason);

// One call around a literal: which call it is (unique in the file) and which of its arguments,
// counted from 0, holds the literal.
struct call_place {
    int call = 0;
    int argument = 0;
};

struct placed_literal {
    std::size_t begin = 0;  // the opening quote's offset in the text
    std::size_t end = 0;    // just behind the closing quote
    // Not a literal but a text the file fetches already: a call of get_string or get_stringx,
    // begin and end its name. Its argument is taken as if a literal there had moved.
    bool fetch = false;
    keep_reason reason = keep_reason::none;
    std::vector<call_place> calls;  // every call the literal stands in, innermost first
};

// The plain string literals of the text (closed, without prefix) and the fetches, in order,
// each with its place.
std::vector<placed_literal> place_literals(std::string_view text);

// Among the arguments of one call, moved literals may stand in one argument only: the first
// that has one. Keeps that record for one file.
class argument_claims {
public:
    // True when the literal may move as far as the calls around it are concerned.
    bool allows(const placed_literal& literal) const;
    // The literal moves: its arguments are now the ones of their calls that hold moved texts.
    void claim(const placed_literal& literal);

private:
    std::vector<int> claimed_;  // by call number: the argument that moved, -1 for none yet
};

}  // namespace kaldero
