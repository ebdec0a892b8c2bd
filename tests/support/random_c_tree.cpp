#include "tests/support/random_c_tree.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kaldero::testing {
namespace {

const char* const preamble[] = {
    "#include <stddef.h>",
    "#define VERSION \"4.30\"",
    "#define PROMPT \"Your choice: \"",
    "struct item {",
    "    char *name;",
    "    int n;",
    "};",
    "int printf(const char *, ...);",
    "int rename(const char *, const char *);",
    "int strcmp(const char *, const char *);",
    "size_t strlen(const char *);",
    "void pl(char *);",
    "void outstr(char *);",
    "void pr(char *, ...);",
    "void stuff_in(char *, char *, ...);",
    "void err(int, char *, ...);",
    "char *lookup(char *, char *);",
    "char *strchr(const char *, int);",
    "char *strstr(const char *, const char *);",
    "void *memchr(const void *, int, size_t);",
    "typedef char *LPSTR;",
    "#define SAY(x) pl(\"Prefix \" x)",
    "#define LEN(x) (sizeof(x) - 1)",
};

// Trigraphs but ??/, which would make an escape of the character behind it.
const char* const trigraphs[] = {"?\?=", "?\?(", "?\?)", "?\?'", "?\?<", "?\?!", "?\?>", "?\?-"};

const char* const words[] = {"Hello", "world", "file", "not", "found", "Enter", "your", "name",
                             "user", "message", "base", "sysop", "download", "upload", "quit",
                             "yes", "no", "menu", "time", "left", "DOMDATA.POT", "chat", "->"};
const char* const escapes[] = {"\\n", "\\t", "\\\"", "\\\\", "\\x41", "\\101", "'", "\\r\\n",
                               "100%%", "%", "/*", "*/", "\\\'", "\\a"};

class c_writer {
public:
    c_writer(unsigned seed, bool crlf, bool headers)
        : rng_(seed), eol_(crlf ? "\r\n" : "\n"), headers_(headers) {}

    std::string file(int lines) {
        if (headers_) line("#include \"vars.h\"");
        for (const char* p : preamble) line(p);
        while (lines_ < lines) {
            if (chance(30)) file_scope_item();
            else function();
        }
        return out_;
    }

private:
    // Plain modulo of the engine's output: the standard distributions differ between libraries.
    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <size_t N>
    const char* one_of(const char* const (&table)[N]) { return table[pick(N)]; }

    void line(const std::string& text) {
        out_ += text;
        out_ += eol_;
        ++lines_;
    }
    std::string name(const char* stem) { return stem + std::to_string(++names_); }

    // In a comment the text must not close it: no escape with a star there.
    std::string body(bool in_comment = false) {
        if (chance(3)) return "";
        unsigned count = chance(5) ? 20 + pick(8) : 1 + pick(5);  // some longer than a record
        std::string text;
        for (unsigned i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += one_of(words);
            if (chance(12)) {
                std::string escape = one_of(escapes);
                if (!in_comment || escape.find('*') == std::string::npos) text += escape;
            }
        }
        return text;
    }
    std::string lit() { return "\"" + body() + "\""; }

    // A printf call whose conversions match its arguments.
    std::string printf_call() {
        std::string format;
        std::string args;
        unsigned count = 1 + pick(3);
        for (unsigned i = 0; i < count; ++i) {
            switch (pick(4)) {
                case 0: format += "%d "; args += ", c"; break;
                case 1: format += "%-10s|"; args += ", " + lit(); break;
                case 2: format += "%s "; args += ", c ? " + lit() + " : q"; break;
                default: format += "%3lu%% "; args += ", (unsigned long)n"; break;
            }
        }
        return std::string("printf(\"") + one_of(words) + std::string(" ") + format + "\\n\"" + args + ");";
    }

    void file_scope_item() {
        switch (pick(10)) {
            case 0: line("char *" + name("version") + " = " + lit() + ";"); break;
            case 1: line("static char *" + name("tag") + " = " + lit() + ";"); break;
            case 2: line("char *" + name("dirs") + "[] = {" + lit() + ", " + lit() + ", " + lit() + "};"); break;
            case 3: line("char " + name("banner") + "[] = " + lit() + ";"); break;
            case 4:
                line("struct item " + name("items") + "[] = {");
                line("    {" + lit() + ", 1},");
                line("    {" + lit() + ", 2}");
                line("};");
                break;
            case 5: line("#define " + name("TEXT") + " " + lit() + (chance(50) ? " " + lit() : "")); break;
            case 6:
                line("#if 0");
                line("#include \"bbs.h\"");
                line("#error " + lit());
                line("#line 10 " + lit());
                line("#pragma message(" + lit() + ")");
                line("#endif");
                break;
            case 7:
                line("#ifdef DEBUG");
                line("char *" + name("mode") + " = " + lit() + ";");
                line("#else");
                line("char *" + name("mode") + " = " + lit() + ";");
                line("#endif");
                break;
            case 8:
                line("/* " + body(true) + " \"" + body(true));
                line("   ' " + body(true) + " */");
                break;
            default:
                macros_.push_back(name("SAY"));
                line("#define " + macros_.back() + "(x) pr(" + lit() + ", x)");
                break;
        }
    }

    // The places where a moved literal would change the program, and their neighbours that
    // may move.
    void rule_statement(const std::string& indent) {
        switch (pick(11)) {
            case 0: line(indent + (chance(50) ? "SAY(" + lit() + ");" : "n = LEN(" + lit() + ");")); break;
            case 1:
                if (macros_.empty()) line(indent + "pl(" + lit() + ");");
                else line(indent + macros_[pick(static_cast<unsigned>(macros_.size()))] + "(" + lit() + ");");
                break;
            case 2:
                if (!headers_) line(indent + "outstr(" + lit() + ");");
                else if (chance(40)) line(indent + "TELL(" + lit() + ");");
                else if (chance(50)) line(indent + "n = WIDTH(" + lit() + ");");
                else line(indent + "SHOW2(" + lit() + ", " + lit() + ");");
                break;
            case 3:
                switch (pick(3)) {
                    case 0: line(indent + "p = strchr(" + lit() + ", c);"); break;
                    case 1: line(indent + "p = (char *)memchr(" + lit() + ", c, 2);"); break;
                    default: line(indent + "wds[1] = strstr(q, " + lit() + ");"); break;
                }
                break;
            case 4:
                if (chance(50)) line(indent + "if (strchr(" + lit() + ", c)) pl(" + lit() + ");");
                else line(indent + "n = strlen(strstr(" + lit() + ", q));");
                break;
            case 5: {
                const std::string same = lit();
                line(indent + "n = strchr(" + same + ", c) - " + same + ";");
                break;
            }
            case 6:
                switch (pick(4)) {
                    case 0: line(indent + "if (q == " + lit() + ") pl(" + lit() + ");"); break;
                    case 1: line(indent + "if (" + lit() + " != q) pl(q);"); break;
                    case 2: line(indent + "if (q >= (char *)(" + lit() + ")) pl(q);"); break;
                    default: line(indent + "pl((char *)&" + lit() + ");"); break;
                }
                break;
            case 7: {
                std::string text = body();
                // In front or behind, never inside an escape.
                text = chance(50) ? one_of(trigraphs) + text : text + one_of(trigraphs);
                line(indent + "pl(\"" + text + "\");");
                break;
            }
            case 8:
                // Blanks between the backslash and the line end: still a splice.
                line(indent + "pl(\"" + body() + " \\" + (chance(50) ? "  " : "\t"));
                line(body() + "\"); pr(" + lit() + ");");
                break;
            case 9:
                if (chance(50)) line(indent + "it.name = (char *)(" + lit() + ");");
                else line(indent + "p = (LPSTR)((" + lit() + "));");
                break;
            default: line(indent + "pl((char *)(" + lit() + "));"); break;
        }
    }

    void local_declaration(const std::string& indent) {
        switch (pick(7)) {
            case 0: line(indent + "char *" + name("t") + " = " + lit() + ";"); break;
            case 1: line(indent + "static char *" + name("s") + " = " + lit() + ";"); break;
            case 2: line(indent + "char " + name("a") + "[] = " + lit() + ";"); break;
            case 3: line(indent + "char *" + name("names") + "[] = {" + lit() + ", " + lit() + "};"); break;
            case 4: line(indent + "size_t " + name("len") + " = strlen(" + lit() + ");"); break;
            case 5: line(indent + "char " + name("b") + "[sizeof " + lit() + "];"); break;
            default: line(indent + "struct item " + name("i") + " = {" + lit() + ", 1};"); break;
        }
    }

    // A line whose quotes in comments, in a character constant or a literal holding a comment
    // mark stand in front of a literal of the code.
    void quotes_before_a_literal(const std::string& indent) {
        switch (pick(3)) {
            case 0: line(indent + "/* \"" + body(true) + "\" */ pl(" + lit() + "); /* '" + body(true) + " */"); break;
            case 1: line(indent + "pl(\"" + body() + " /* \"); pl(" + lit() + ");"); break;
            default: line(indent + "if (c == '\"') pl(" + lit() + "); /* \"" + body(true) + " */"); break;
        }
    }

    void statement(const std::string& indent, int depth, bool returns_text) {
        if (chance(4)) {
            quotes_before_a_literal(indent);
            return;
        }
        switch (pick(depth < 2 ? 28 : 24)) {
            case 0: line(indent + "pl(" + lit() + ");"); break;
            case 1: line(indent + "outstr(c ? " + lit() + " : " + lit() + ");"); break;
            case 2: line(indent + printf_call()); break;
            case 3: line(indent + "rename(" + lit() + ", " + lit() + ");"); break;
            case 4: line(indent + "stuff_in(buf, " + lit() + ", n, " + lit() + ", " + lit() + ");"); break;
            case 5: line(indent + "err(1, " + lit() + ", " + lit() + ");"); break;
            case 6: line(indent + "pl(lookup(" + lit() + ", " + lit() + "));"); break;
            case 7: line(indent + "pr(lookup(q, " + lit() + "), " + lit() + ");"); break;
            case 8:
                switch (pick(5)) {
                    case 0: line(indent + "p = " + lit() + ";"); break;
                    case 1: line(indent + "wds[" + std::to_string(pick(4)) + "] = " + lit() + ";"); break;
                    case 2: line(indent + "p = c ? " + lit() + " : " + lit() + ";"); break;
                    case 3: line(indent + "it.name = (char *)" + lit() + ";"); break;
                    default: line(indent + "p = (char *)" + lit() + " + 1;"); break;
                }
                break;
            case 9:
                switch (pick(4)) {
                    case 0: line(indent + "n = strlen(" + lit() + ");"); break;
                    case 1: line(indent + "n += strlen(" + lit() + ");"); break;
                    case 2: line(indent + "n = sizeof(" + lit() + ");"); break;
                    default: line(indent + "n += sizeof " + lit() + ";"); break;
                }
                break;
            case 10:
                line(indent + "if (strcmp(q, " + lit() + ") == 0 || strcmp(q, " + lit() + ") == 0)");
                line(indent + "    pl(" + lit() + ");");
                break;
            case 11:
                line(indent + "pl(" + lit());
                line(indent + "   " + lit() + ");");
                break;
            case 12:
                if (chance(50)) line(indent + "pl(" + lit() + " VERSION);");
                else line(indent + "pr(PROMPT " + lit() + ", n);");
                break;
            case 13:
                // A literal continued on the next line by backslash-newline.
                line(indent + "pl(\"" + body() + " \\");
                line(body() + "\"); pr(" + lit() + ");");
                break;
            case 14:
                line(indent + "/* " + body(true) + " \"" + body(true));
                line(indent + "   " + body(true) + " */ pl(" + lit() + ");");
                break;
            case 15:
                line("#ifdef DEBUG");
                line(indent + "pl(" + lit() + ");");
                line("#else");
                line(indent + "pl(" + lit() + ");");
                line("#endif");
                break;
            case 16:
                line(indent + "if (c == '\"' || c == '\\'')");
                line(indent + "    n = '\\\\';");
                break;
            case 17:
                line(indent + "pr(" + lit() + ", " + lit() + ");");
                break;
            case 18:
                if (returns_text) line(indent + "if (c > " + std::to_string(pick(9)) + ") return " + lit() + ";");
                else line(indent + "if (c > " + std::to_string(pick(9)) + ") return strcmp(q, " + lit() + ");");
                break;
            case 19: {
                std::string local = name("LOCAL");
                line(indent + "#define " + local + " " + lit());
                line(indent + "pl(" + local + ");");
                break;
            }
            case 20:
            case 21:
            case 22:
            case 23: rule_statement(indent); break;
            case 24:
            case 25: {
                line(indent + "switch (c) {");
                int cases = 1 + static_cast<int>(pick(3));
                for (int i = 0; i < cases; ++i) {
                    // Distinct values: sizeof of a literal lands below 1000.
                    if (chance(50)) line(indent + "case " + std::to_string(1000 + 10 * i) + ":");
                    else line(indent + "case sizeof " + lit() + " + " + std::to_string(2000 + 1000 * i) + ":");
                    statement(indent + "    ", depth + 1, returns_text);
                    line(indent + "    break;");
                }
                line(indent + "default:");
                statement(indent + "    ", depth + 1, returns_text);
                line(indent + "}");
                break;
            }
            default:
                line(indent + "if (c) {");
                block(indent + "    ", depth + 1, returns_text);
                line(indent + "} else {");
                block(indent + "    ", depth + 1, returns_text);
                line(indent + "}");
                break;
        }
    }

    void block(const std::string& indent, int depth, bool returns_text) {
        if (chance(30)) local_declaration(indent);
        for (unsigned i = 0, count = 1 + pick(3); i < count; ++i) statement(indent, depth, returns_text);
    }

    void function() {
        bool returns_text = chance(50);
        line(std::string(returns_text ? "char *" : "int ") + name("fn") + "(int c, char *q)");
        line("{");
        line("    char *p;");
        line("    char buf[80];");
        line("    char *wds[4];");
        line("    size_t n = 0;");
        line("    struct item it;");
        for (unsigned i = 0, count = pick(3); i < count; ++i) local_declaration("    ");
        for (unsigned i = 0, count = 3 + pick(8); i < count; ++i) statement("    ", 0, returns_text);
        if (returns_text) {
            switch (pick(3)) {
                case 0: line("    return " + lit() + ";"); break;
                case 1: line("    return lookup(" + lit() + ", q);"); break;
                default: line("    return c ? " + lit() + " : q;"); break;
            }
        } else {
            line("    return strcmp(q, " + lit() + ");");
        }
        line("}");
    }

    std::mt19937 rng_;
    std::string eol_;
    bool headers_;
    std::vector<std::string> macros_;  // function-like macros defined so far
    std::string out_;
    int lines_ = 0;
    int names_ = 0;
};

}  // namespace

std::string random_c_file(unsigned seed, int lines, bool crlf, bool headers) {
    return c_writer(seed, crlf, headers).file(lines);
}

std::map<std::string, std::string> random_c_headers() {
    return {
        {"vars.h",
         "#ifndef VARS_H\n#define VARS_H\n#include \"Fcns.h\"\n#define TELL(x) pl(\"> \" x)\n#endif\n"},
        {"Fcns.h",
         "#ifdef NARROW\n#define WIDTH(x) 40\n#else\n#define WIDTH(x) (sizeof(x) * 2)\n#endif\n"
         "#define SHOW2(a, b) pr(a, b)\n"},
    };
}

}  // namespace kaldero::testing
