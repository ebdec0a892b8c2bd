// Judges a converted C file with clang: it must build as the original did, and every
// get_stringx call must have its text used at once (the reader returns one static buffer,
// overwritten by the next fetch).
//
// Both texts go through `clang -x c -fsyntax-only -std=c89 -pedantic` with
// `char *get_stringx(int,int);` made visible by -include. The converted file fails when:
// - it has a diagnostic (warning or error, compared without its place) the original lacks,
//   counted as a multiset: one more of the same warning is a finding; only -Wformat-security is
//   let pass (a moved literal as the only argument of a printf-like call draws it, though the
//   program behaves the same);
// - in clang's AST of it, a call other than get_stringx has get_stringx calls in two or more of
//   its arguments;
// - a get_stringx call is the value of an assignment (= or a compound one), of a variable's
//   initializer, or of a return: looked for through the whole right side (?:, casts, +, braces)
//   but not inside the arguments of another call (`n = strlen(get_stringx(4,1))` is fine);
// - a get_stringx call stands inside sizeof (it compiles, but measures a pointer now);
// - a pointer into a fetched text (strchr, strrchr, strstr, strpbrk, strtok, memchr and their
//   _f forms, of a get_stringx call) is kept as a get_stringx call would be: it points into
//   the buffer the next fetch overwrites;
// - a fetched text's address, or a pointer into it, is an operand of -, of a comparison or of
//   unary &: it is compared with or subtracted from another array.
// Headers the files include in quotes are empty, unless given by name.
//
// Clang is run as `clang` from PATH, or as KALDERO_CLANG names it. When it cannot be run the
// verdict fails and says so: a missing clang never passes a check.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// A test that judges files with clang starts with this. Clang runs on the build machine: a
// Windows test program (under Wine) can start it but not learn how it ended, so there such a
// test is skipped, never passed.
#ifdef _WIN32
#define KALDERO_NEEDS_CLANG() GTEST_SKIP() << "needs clang, which runs on the build machine only"
#else
#define KALDERO_NEEDS_CLANG() static_cast<void>(0)
#endif

namespace kaldero::testing {

struct clang_diagnostic {
    std::string severity;  // "warning", "error" or "fatal error"
    std::string message;   // the text after the severity, the option name in brackets included
    int line = 0;          // where clang put it (0 without a place); shown, never compared
};

struct clang_result {
    bool ran = false;      // clang started and ended with status 0 or 1
    std::string failure;   // why not, when it did not
    std::vector<clang_diagnostic> diagnostics;
};

// The warnings and errors of one C text (bytes as they are, CR LF line ends included).
// Header files by name, beside the C file.
using header_texts = std::map<std::string, std::string>;

clang_result clang_diagnostics(const std::string& c_text, const header_texts& headers = {});

bool has_errors(const clang_result& result);
// Every diagnostic as "line N: severity: message", one a line (for failure messages).
std::string describe(const std::vector<clang_diagnostic>& diagnostics);

struct oracle_verdict {
    bool ok = false;
    std::string explanation;  // every finding, one a line; empty when ok
};

oracle_verdict judge_conversion(const std::string& original_c, const std::string& converted_c,
                                const header_texts& headers = {});

// EXPECT_TRUE(builds_as_before(original, converted)) prints every finding on failure.
::testing::AssertionResult builds_as_before(const std::string& original_c,
                                            const std::string& converted_c,
                                            const header_texts& headers = {});

}  // namespace kaldero::testing
