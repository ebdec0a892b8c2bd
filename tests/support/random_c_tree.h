// A random C source mixing the places a literal can stand in: file-scope and static
// declarations, aggregate and array initializers, literals joined across lines or with macro
// names, directives with literals, backslash-newline continued literals, comments over several
// lines holding quotes, quotes in comments and character constants in front of a literal on its
// line, literals holding comment marks, calls with several literal arguments, nested calls, ?: in
// arguments, assignments, initializers, returns, sizeof, case labels, printf formats and escapes;
// and the places where a moved literal would still change the program: arguments of
// function-like macros (the file's, and with headers those of an included header and the header
// it includes), pointers into a literal stored and used at once (strchr ...), literals compared
// and subtracted, casts of parenthesised literals, trigraphs, and literals spliced with blanks
// between the backslash and the line end.
//
// The same seed gives the same bytes. The text is C89 that clang accepts with no diagnostic
// under -std=c89 -pedantic (everything it calls is declared in it) but for the warnings its
// trigraphs, blank splices and compared literals draw (-Wtrigraphs,
// -Wbackslash-newline-escape, -Wstring-compare).
#pragma once

#include <map>
#include <string>

namespace kaldero::testing {

// At least `lines` lines (it ends after the function or declaration that reaches the count),
// with CR LF line ends when crlf is set.
// With headers, it includes "vars.h" (random_c_headers) and uses its macros.
std::string random_c_file(unsigned seed, int lines, bool crlf = false, bool headers = false);

// The headers of such a file by the names it includes them under: "vars.h", which includes
// "Fcns.h"; each defines function-like macros.
std::map<std::string, std::string> random_c_headers();

}  // namespace kaldero::testing
