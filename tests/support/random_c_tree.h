// A random C source mixing the places a literal can stand in: file-scope and static
// declarations, aggregate and array initializers, literals joined across lines or with macro
// names, directives with literals, backslash-newline continued literals, comments over several
// lines holding quotes, quotes in comments and character constants in front of a literal on its
// line, literals holding comment marks, calls with several literal arguments, nested calls, ?: in arguments,
// assignments, initializers, returns, sizeof, case labels, printf formats and escapes.
//
// The same seed gives the same bytes. The text is C89 that clang accepts with no diagnostic
// under -std=c89 -pedantic (everything it calls is declared in it).
#pragma once

#include <string>

namespace kaldero::testing {

// At least `lines` lines (it ends after the function or declaration that reaches the count),
// with CR LF line ends when crlf is set.
std::string random_c_file(unsigned seed, int lines, bool crlf = false);

}  // namespace kaldero::testing
