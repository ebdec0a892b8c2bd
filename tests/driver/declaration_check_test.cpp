// What counts as a declaration of the string-file reader: a file-scope prototype or definition.
#include <gtest/gtest.h>

#include "driver/declaration_check.h"

namespace kaldero::testing {
namespace {

// The name must stand directly before a parenthesis, outside braces, comments, literals and
// macros. In "after a function" the nested braces have to be counted back to zero before the
// prototype is seen as file scope. In "pointer object" a closing parenthesis follows the name, so
// it declares no function.
TEST(DeclaresFunction, OnlyFileScopePrototypesAndDefinitionsCount) {
    const struct {
        const char* what;
        const char* text;
        bool declared;
    } cases[] = {
        {"prototype", "char *get_stringx(int,int);\n", true},
        {"old-style declaration", "extern char far *get_stringx();\n", true},
        {"definition", "char *get_stringx(int n, int m)\n{\n  return 0;\n}\n", true},
        {"after a function", "void f(void)\n{\n  { }\n}\nchar *get_stringx(int,int);\n", true},
        {"macro", "#define get_stringx(n,m) \"\"\n", false},
        {"macro continued", "#define FETCH \\\n  get_stringx(4,1)\n", false},
        {"block-scope prototype", "void f(void)\n{\n  char *get_stringx(int,int);\n}\n", false},
        {"call only", "void f(void)\n{\n  pl(get_stringx(4,1));\n}\n", false},
        {"comment", "/* char *get_stringx(int,int); */\n// char *get_stringx(int,int);\n", false},
        {"literal", "char s[] = \"get_stringx(1,2)\";\n", false},
        {"longer name", "char *my_get_stringx(int,int);\n", false},
        {"pointer object", "char *(*get_stringx)(int,int);\n", false},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and c.what names the one that
    // failed.
    for (const auto& c : cases) EXPECT_EQ(declares_function(c.text, "get_stringx"), c.declared) << c.what;
}

}  // namespace
}  // namespace kaldero::testing
