// Where each string literal of a C source stands, and whether that place lets it leave the
// source. The BBS fetches a moved text into one static buffer, valid only until the next fetch,
// and a call is no constant: so a literal may move only where its text is used at once, as
// part of one argument of a call. The view is a small tolerant one, not a parser: braces,
// parentheses, statements and directives, kept across lines and through conditional
// compilation. Where it is unsure, it keeps the literal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kaldero {

// Why a literal stays, for the reasons its text and place decide, in the order they are tested
// (a text too long for a record is tested between spliced and trigraph, a shared call last, by
// the pass):
// - spliced: continued over a line end by a backslash with blanks in front of the line end;
// - trigraph: holds ??= ??( ??/ ??) ??' ??< ??! ??> or ??-, which compilers read differently;
// - joined: beside another literal or a name, one concatenated text;
// - directive: in a preprocessor line;
// - macro: an argument of a function-like macro, which may paste, measure or quote it;
// - constant: where C wants a constant (file scope, static, initializer lists, sizeof, case);
// - address: its address compared or subtracted (binary -, a comparison, unary &);
// - stored: its pointer assigned, returned or used to initialize, through parentheses and casts;
// - derived: an argument of a call returning a pointer into it (strchr ...) whose value is
//   stored as the stored rule judges it.
enum class keep_reason { none, spliced, trigraph, joined, directive, macro, constant, address, stored, derived };

const char* keep_reason_word(keep_reason reason);

// One call around a literal: which call it is (unique in the file) and which of its arguments,
// counted from 0, holds the literal; and where the name called stands in the text (an empty
// range when no name stands in front of the parenthesis).
struct call_place {
    int call = 0;
    int argument = 0;
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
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
// each with its place. The function-like macros the text defines itself count (before or after
// their use; #undef is not followed).
std::vector<placed_literal> place_literals(std::string_view text);

// Names of function-like macros, sorted, each once.
using macro_names = std::vector<std::string>;

// The names of the function-like macros the text defines (in any conditional branch).
macro_names function_macro_names(std::string_view text);
// The names of the files the text includes in quotes ("vars.h"), in order, whatever the
// conditionals around them.
std::vector<std::string> quoted_include_names(std::string_view text);
// Literals of the text that are arguments of one of these macros (defined elsewhere, in the
// headers the text includes) keep themselves, unless a reason before macro keeps them already.
void keep_macro_arguments(std::vector<placed_literal>& literals, std::string_view text,
                          const macro_names& macros);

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
