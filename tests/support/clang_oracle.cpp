/*
 * Runs clang on C texts in a temporary directory, reads its stderr back as diagnostics and its
 * JSON AST as findings on how a fetched text is used. judge_conversion starts two runs side by
 * side, collects both, takes the original's diagnostics away from the converted file's and walks
 * the converted AST; the verdict is ok only when no finding is left. The scratch directory must
 * outlive the runs that write into it. The AST must be walked in the order clang wrote it, since
 * each place is told relative to the one before.
 */
#include "tests/support/clang_oracle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/host.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;
// Ordered: clang writes a file name and a line only where they change from the place written
// before, so the places of the AST can only be followed in the order clang wrote them.
using json = nlohmann::ordered_json;

// Goes both into the declaration clang reads and into the comparison with callee names, so the two
// cannot drift apart.
constexpr const char* fetch_name = "get_stringx";

// A temporary directory, removed with all it holds when the object goes. An empty path means that
// none could be made; callers check for that before they write.
class scratch_dir {
public:
    scratch_dir() {
        std::error_code ec;
        const fs::path parent = fs::temp_directory_path(ec);
        if (ec) return;
        try {
            path_ = make_unique_directory(parent, "kaldero-clang-");
        } catch (const std::exception&) {
            path_.clear();
        }
    }
    ~scratch_dir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode, so that a Windows host does not turn LF into CR LF and clang gets the text byte for
// byte.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty text.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A variable set to the empty string counts as not set.
std::string clang_program() {
    const char* chosen = std::getenv("KALDERO_CLANG");
    return chosen && *chosen ? chosen : "clang";
}

// One clang run, started at once and waited for later, so several run side by side.
class clang_run {
public:
    // The child starts here. Its output goes to files, not pipes, so a run that nobody reads yet
    // cannot block on a full pipe while the other one is waited for.
    clang_run(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
        : out_(out), err_(err), child_(clang_program(), args, to_files(out, err)) {}
    clang_run(const clang_run&) = delete;
    clang_run& operator=(const clang_run&) = delete;
    // Waits even when the caller left early, so that clang has ended before the scratch directory,
    // declared ahead of the run, is removed.
    ~clang_run() { finish(); }

    // Empty when clang ran to its end (with or without errors in the file), else why not.
    std::string finish() {
        if (!child_.started()) {
            return "clang could not be run as '" + clang_program() + "': " + std::strerror(errno) +
                   " (scripts/install-deps.sh installs it)";
        }
        // wait() gives the same end each time, so finish() can run in collect and once more in the
        // destructor.
        const child_end& end = child_.wait();
        // By POSIX convention 127 stands for a program that was not found, so it is told as a
        // missing clang and not as a failed one.
        if (end.exit_code == 127) {
            return "clang could not be run as '" + clang_program() + "' (exit status 127; "
                   "scripts/install-deps.sh installs it)";
        }
        // Status 1 means that clang found errors in the C text, which is a result to compare and
        // not a failure of the run.
        if (end.exit_code == 0 || end.exit_code == 1) return {};
        std::string how = end.signal != 0 ? "killed by signal " + std::to_string(end.signal)
                                          : "exit status " + std::to_string(end.exit_code);
        return "clang failed (" + how + "): " + read_bytes(err_).substr(0, 2000);
    }
    std::string output() const { return read_bytes(out_); }
    std::string errors() const { return read_bytes(err_); }

private:
    static child_options to_files(const fs::path& out, const fs::path& err) {
        child_options options;
        options.out_file = out;
        options.err_file = err;
        return options;
    }

    fs::path out_;
    fs::path err_;
    child_process child_;
};

// The C file `name` in dir with its fetch declaration, and the arguments that check it.
std::vector<std::string> check_args(const fs::path& dir, const std::string& name, bool dump_ast) {
    // parse_diagnostics reads plain lines, hence no colours and no source excerpts. Without
    // -ferror-limit=0 clang stops after 20 errors, and two lists cut short at different places
    // could not be compared.
    std::vector<std::string> args{"-x", "c", "-fsyntax-only", "-std=c89", "-pedantic",
                                  "-fno-color-diagnostics", "-fno-caret-diagnostics", "-ferror-limit=0",
                                  "-include", (dir / "fetch.h").string()};
    // The driver has no such option of its own; -Xclang hands it to the compiler proper, which
    // writes the tree to stdout.
    if (dump_ast) args.insert(args.end(), {"-Xclang", "-ast-dump=json"});
    args.push_back((dir / name).string());
    return args;
}

// Kept in a header of its own instead of being put before the C text, so the line numbers clang
// reports are those of the C file itself.
void write_fetch_header(const fs::path& dir) {
    write_bytes(dir / "fetch.h", std::string("char *") + fetch_name + "(int,int);\n");
}

// BBS sources include headers of their own ("vars.h"); an empty one of each name quoted in an
// include line lets clang read the rest of the file instead of stopping at the first.
void write_quoted_headers(const fs::path& dir, const std::string& c_text, const header_texts& headers) {
    // The given headers come first: the loop below makes an empty file only where none exists, so
    // it leaves their texts alone.
    for (const auto& [name, text] : headers) write_bytes(dir / name, text);
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto is_name = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    };
    // #[ \t]*include[ \t]*"name", the name of letters, digits, '_' and '.'.
    for (std::size_t hash = c_text.find('#'); hash != std::string::npos; hash = c_text.find('#', hash + 1)) {
        // A '#' inside a comment or a string is looked at too; at worst this makes an empty header
        // that nothing includes.
        std::size_t at = hash + 1;
        while (at < c_text.size() && is_blank(c_text[at])) ++at;
        if (c_text.compare(at, 7, "include") != 0) continue;
        at += 7;
        while (at < c_text.size() && is_blank(c_text[at])) ++at;
        if (at >= c_text.size() || c_text[at] != '"') continue;
        const std::size_t begin = ++at;
        while (at < c_text.size() && is_name(c_text[at])) ++at;
        // A name with any other character, such as the slash in "sys/x.h", ends before the closing
        // quote and gets no file.
        if (at == begin || at >= c_text.size() || c_text[at] != '"') continue;
        const std::string name = c_text.substr(begin, at - begin);
        if (!fs::exists(dir / name)) write_bytes(dir / name, "");
    }
}

std::vector<clang_diagnostic> parse_diagnostics(const std::string& text) {
    // "severity: message" from the start of `rest`, when it is one.
    const auto severity_and_message = [](std::string_view rest, clang_diagnostic& d) {
        // Notes are not in the list, so they are dropped. "error: " does not match a "fatal error:
        // " line, because the lead is compared from the start of the text.
        for (const char* severity : {"warning", "error", "fatal error"}) {
            const std::string lead = std::string(severity) + ": ";
            if (rest.substr(0, lead.size()) != lead) continue;
            d.severity = severity;
            d.message = std::string(rest.substr(lead.size()));
            return true;
        }
        return false;
    };
    std::vector<clang_diagnostic> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        clang_diagnostic d;
        // FILE:LINE:COLUMN: severity: message, at the first such place in the line.
        bool placed = false;
        // A path or a message may hold the same pattern, so the search goes on, one character
        // further each time, until a severity follows the place.
        for (text_span place = find_match(line, ":@:@: "); place.found() && !placed;
             place = find_match(line, ":@:@: ", place.begin + 1)) {
            placed = severity_and_message(std::string_view(line).substr(place.end), d);
            // stoi stops at the colon after the line number: "file.c:12:5: warning: x" gives 12.
            if (placed) d.line = std::stoi(line.substr(place.begin + 1));
        }
        if (placed || severity_and_message(line, d)) found.push_back(d);
    }
    return found;
}

clang_result collect(clang_run& run) {
    clang_result result;
    // finish() waits for clang, so the error file is complete before it is read. A failed run gets
    // no diagnostics, as its list could be cut short.
    result.failure = run.finish();
    result.ran = result.failure.empty();
    if (result.ran) result.diagnostics = parse_diagnostics(run.errors());
    return result;
}

// A text moved out of the only argument of a printf-like call makes clang warn that the
// format is no literal, though the program does the same: the texts with a % never move.
bool is_format_security_warning(const clang_diagnostic& d) {
    return d.severity == "warning" && d.message.ends_with("[-Wformat-security]");
}

// Diagnostics of the converted file that the original lacks, counted by (severity, message),
// the one warning above left out.
std::vector<clang_diagnostic> new_diagnostics(const std::vector<clang_diagnostic>& original,
                                              const std::vector<clang_diagnostic>& converted) {
    // How many of each diagnostic the original still has to offset. With two of a kind there and
    // three in the converted file, the count goes 2, 1, 0 and the third is reported. Diagnostics
    // that the conversion removed are no finding.
    std::map<std::pair<std::string, std::string>, int> left;
    for (const auto& d : original) ++left[{d.severity, d.message}];
    std::vector<clang_diagnostic> extra;
    for (const auto& d : converted) {
        if (is_format_security_warning(d)) continue;
        // A pair the original lacks is entered here with 0, and so counts as new.
        int& count = left[{d.severity, d.message}];
        if (count > 0) --count;
        else extra.push_back(d);
    }
    return extra;
}

// ---- the AST of the converted file ----

const json& children(const json& node) {
    // Static, because a reference to it is returned and callers keep it while they loop.
    static const json none = json::array();
    auto it = node.find("inner");
    return it != node.end() && it->is_array() ? *it : none;
}

std::string kind_of(const json& node) { return node.value("kind", std::string()); }

// The name a callee expression refers to, through casts and parentheses; empty for others.
std::string callee_name(const json& node) {
    std::string kind = kind_of(node);
    // The name is that of the declaration referred to, so a call through a function pointer
    // variable gives the variable's name.
    if (kind == "DeclRefExpr") {
        auto decl = node.find("referencedDecl");
        return decl != node.end() ? decl->value("name", std::string()) : std::string();
    }
    // In C clang wraps a called function's name in an implicit function-to-pointer cast, so even a
    // plain f(x) needs this step.
    if ((kind == "ImplicitCastExpr" || kind == "ParenExpr") && children(node).size() == 1) {
        return callee_name(children(node)[0]);
    }
    return {};
}

// The first child of a call is the callee and the arguments follow from index 1. Requiring a child
// here lets callers read children(node)[0] without a check.
bool is_call(const json& node) { return kind_of(node) == "CallExpr" && !children(node).empty(); }

bool is_fetch_call(const json& node) {
    return is_call(node) && callee_name(children(node)[0]) == fetch_name;
}

// Looks at any depth, inside the arguments of other calls too, unlike yields_fetch, which stops at
// a call.
bool holds_fetch(const json& node) {
    if (is_fetch_call(node)) return true;
    for (const auto& child : children(node)) {
        if (holds_fetch(child)) return true;
    }
    return false;
}

// Whether a fetched text would be the value kept: looked for through the expression, but a
// call's own arguments are used at once by that call.
bool yields_fetch(const json& node) {
    // Stopping here tells `p = c ? get_stringx(4,1) : q`, which keeps the buffer's address, from
    // `n = atoi(get_stringx(4,1))`, which keeps a number.
    if (is_call(node)) return is_fetch_call(node);
    for (const auto& child : children(node)) {
        if (yields_fetch(child)) return true;
    }
    return false;
}

// The calls whose value points into their argument.
bool is_pointer_into_argument(const std::string& name) {
    // The forms with a leading _f are compared without it: _fstrchr becomes strchr.
    std::string n = name.rfind("_f", 0) == 0 ? name.substr(2) : name;
    return n == "strchr" || n == "strrchr" || n == "strstr" || n == "strpbrk" || n == "strtok" || n == "memchr";
}

// Whether the value is a pointer into a fetched text: such a call with a fetch in an argument,
// looked for through the expression as yields_fetch looks.
bool yields_pointer_into_fetch(const json& node) {
    if (is_call(node)) {
        if (!is_pointer_into_argument(callee_name(children(node)[0]))) return false;
        const json& inner = children(node);
        // Both tests are needed for nested calls. In strchr(strrchr(get_stringx(4,1), 'a'), 'b')
        // yields_fetch stops at the inner strrchr, and the recursion then finds the fetch in that
        // call's argument.
        for (size_t i = 1; i < inner.size(); ++i)
            if (yields_fetch(inner[i]) || yields_pointer_into_fetch(inner[i])) return true;
        return false;
    }
    for (const auto& child : children(node))
        if (yields_pointer_into_fetch(child)) return true;
    return false;
}

// Whether the operand is a fetched text's address or a pointer into it, through parentheses
// and casts only (*get_stringx(4,1) is a character).
bool is_fetch_address(const json& node) {
    const std::string kind = kind_of(node);
    if (kind == "ParenExpr" || kind == "ImplicitCastExpr" || kind == "CStyleCastExpr")
        return children(node).size() == 1 && is_fetch_address(children(node)[0]);
    // Any node other than a call, a cast or parentheses ends the search with false, so a
    // dereference or a subscript is not taken for an address.
    if (is_fetch_call(node)) return true;
    return is_call(node) && yields_pointer_into_fetch(node);
}

// The binary operators that can take two pointers. An offset such as get_stringx(4,1) + 2 is not
// among them; it is found by the assignment, initializer and return checks when it is kept.
bool is_address_operator(const std::string& opcode) {
    return opcode == "-" || opcode == "==" || opcode == "!=" || opcode == "<" || opcode == ">" ||
           opcode == "<=" || opcode == ">=";
}

// Follows the file and line clang writes only where they change.
struct place_tracker {
    std::string file;
    long line = 0;
    void see(const json& loc) {
        if (!loc.is_object()) return;
        // A place from a macro holds nested locations; they are followed in the order written, and
        // the last one stands. The file in includedFrom names the including file, not the place
        // itself, and would spoil the tracking.
        for (const auto& [key, value] : loc.items()) {
            if (key == "file" && value.is_string()) file = value.get<std::string>();
            else if (key == "line" && value.is_number()) line = value.get<long>();
            else if (key != "includedFrom" && value.is_object()) see(value);
        }
    }
};

// Walks the tree once, parents before children, and gathers a text for each forbidden use found in
// the main file. main_file_ must be spelled exactly as the path given to clang, since the two are
// compared as strings.
class fetch_use_checker {
public:
    explicit fetch_use_checker(std::string main_file) : main_file_(std::move(main_file)) {}

    void walk(const json& node) {
        if (!node.is_object()) return;
        if (auto loc = node.find("loc"); loc != node.end()) places_.see(*loc);
        auto range = node.find("range");
        if (range != node.end() && range->is_object()) {
            if (auto begin = range->find("begin"); begin != range->end()) places_.see(*begin);
        }
        long line = places_.line;
        bool in_main = places_.file == main_file_;
        if (range != node.end() && range->is_object()) {
            if (auto end = range->find("end"); end != range->end()) places_.see(*end);
        }
        if (in_main) check(node, line);
        // Children are walked outside the main file as well; skipping a header's nodes would lose
        // the changes of file and line they carry.
        for (const auto& child : children(node)) walk(child);
    }

    const std::vector<std::string>& findings() const { return findings_; }

private:
    void check(const json& node, long line) {
        std::string kind = kind_of(node);
        const json& inner = children(node);
        std::string at = "line " + std::to_string(line) + ": ";
        // All arguments are evaluated before the call, so a second fetch overwrites the text of
        // the first. For f(b, get_stringx(1,2), get_stringx(1,3)) holding is {2, 3}, which are
        // argument numbers counted from 1.
        if (is_call(node) && !is_fetch_call(node)) {
            std::vector<size_t> holding;
            for (size_t i = 1; i < inner.size(); ++i) {
                if (holds_fetch(inner[i])) holding.push_back(i);
            }
            if (holding.size() >= 2) {
                std::string which;
                for (size_t i : holding) which += (which.empty() ? "" : ", ") + std::to_string(i);
                std::string name = callee_name(inner[0]);
                findings_.push_back(at + "call of " + (name.empty() ? "an expression" : name) + " has " +
                                    fetch_name + " in arguments " + which);
            }
        }
        // Comparing the characters is fine and comparing the addresses is not, hence
        // is_fetch_address and not yields_fetch.
        if (kind == "BinaryOperator" && is_address_operator(node.value("opcode", ""))) {
            for (const auto& operand : inner)
                if (is_fetch_address(operand)) {
                    findings_.push_back(at + "the address of " + fetch_name + "'s text is an operand of " +
                                        node.value("opcode", std::string("?")));
                    // One finding for each operator, even when both operands are fetched texts.
                    break;
                }
        } else if (kind == "UnaryOperator" && node.value("opcode", "") == "&" && !inner.empty() &&
                   is_fetch_address(inner[0])) {
            findings_.push_back(at + "the address of " + fetch_name + "'s text is an operand of &");
        }
        if ((kind == "BinaryOperator" && node.value("opcode", "") == "=") ||
                   kind == "CompoundAssignOperator") {
            // The second child is the right side; a fetch on the left, as in an index, is used at
            // once and is not reported.
            if (inner.size() == 2 && yields_fetch(inner[1])) {
                findings_.push_back(at + fetch_name + " is the value of an assignment (" +
                                    node.value("opcode", std::string("?")) + ")");
            } else if (inner.size() == 2 && yields_pointer_into_fetch(inner[1])) {
                findings_.push_back(at + "a pointer into " + fetch_name + "'s text is the value of an assignment (" +
                                    node.value("opcode", std::string("?")) + ")");
            }
        } else if (kind == "VarDecl" && node.contains("init")) {
            // At most one finding for each variable, however many elements of a braced list hold a
            // fetch.
            for (const auto& init : inner) {
                if (yields_fetch(init)) {
                    findings_.push_back(at + fetch_name + " is the initializer of '" +
                                        node.value("name", std::string()) + "'");
                    break;
                }
                if (yields_pointer_into_fetch(init)) {
                    findings_.push_back(at + "a pointer into " + fetch_name + "'s text is the initializer of '" +
                                        node.value("name", std::string()) + "'");
                    break;
                }
            }
        } else if (kind == "ReturnStmt") {
            // A return without a value has no children.
            if (!inner.empty() && yields_fetch(inner[0])) {
                findings_.push_back(at + fetch_name + " is the value of a return");
            } else if (!inner.empty() && yields_pointer_into_fetch(inner[0])) {
                findings_.push_back(at + "a pointer into " + fetch_name + "'s text is the value of a return");
            }
        } else if (kind == "UnaryExprOrTypeTraitExpr" && node.value("name", "") == "sizeof") {
            // Still a constant, so clang is silent, but the size of a pointer, not of the text.
            if (holds_fetch(node)) findings_.push_back(at + fetch_name + " is the operand of sizeof");
        }
    }

    std::string main_file_;
    place_tracker places_;
    std::vector<std::string> findings_;
};

}  // namespace

// A run that failed counts as an error, so a missing clang cannot look like a file without errors.
bool has_errors(const clang_result& result) {
    return !result.ran || std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                      [](const clang_diagnostic& d) { return d.severity != "warning"; });
}

std::string describe(const std::vector<clang_diagnostic>& diagnostics) {
    std::string text;
    for (const auto& d : diagnostics) {
        text += "line " + std::to_string(d.line) + ": " + d.severity + ": " + d.message + "\n";
    }
    return text;
}

clang_result clang_diagnostics(const std::string& c_text, const header_texts& headers) {
    scratch_dir dir;
    if (dir.path().empty()) return {false, "no temporary directory for clang", {}};
    write_fetch_header(dir.path());
    write_quoted_headers(dir.path(), c_text, headers);
    write_bytes(dir.path() / "file.c", c_text);
    clang_run run(check_args(dir.path(), "file.c", false), dir.path() / "out", dir.path() / "err");
    return collect(run);
}

oracle_verdict judge_conversion(const std::string& original_c, const std::string& converted_c,
                                const header_texts& headers) {
    scratch_dir dir;
    if (dir.path().empty()) return {false, "no temporary directory for clang"};
    write_fetch_header(dir.path());
    // Headers are made for the names the original quotes. An include line that the conversion adds
    // finds no file, and clang's fatal error for it shows up as a new diagnostic.
    write_quoted_headers(dir.path(), original_c, headers);
    write_bytes(dir.path() / "original.c", original_c);
    write_bytes(dir.path() / "converted.c", converted_c);
    // Diagnostics go to stderr and the AST to stdout, so the converted file needs one run.
    clang_run original(check_args(dir.path(), "original.c", false), dir.path() / "original.out",
                       dir.path() / "original.err");
    clang_run converted(check_args(dir.path(), "converted.c", true), dir.path() / "converted.out",
                        dir.path() / "converted.err");
    // Both runs are already under way, so the order of waiting does not matter; together they take
    // about as long as the slower one.
    clang_result before = collect(original);
    clang_result after = collect(converted);

    std::vector<std::string> findings;
    if (!before.ran) findings.push_back("original: " + before.failure);
    if (!after.ran) findings.push_back("converted: " + after.failure);
    // With either list missing the comparison would mean nothing: an original that did not run
    // would make each warning of the converted file look new.
    if (before.ran && after.ran) {
        for (const auto& d : new_diagnostics(before.diagnostics, after.diagnostics)) {
            findings.push_back("line " + std::to_string(d.line) + ": new " + d.severity + ": " + d.message);
        }
        // With exceptions turned off, parse returns a discarded value for broken JSON, and that
        // becomes a finding instead of ending the test.
        json ast = json::parse(converted.output(), nullptr, false);
        if (ast.is_discarded()) {
            findings.push_back("clang's AST of the converted file could not be read");
        } else {
            // The same path expression as in check_args, so that it equals the file name clang
            // writes into the AST.
            fetch_use_checker checker((dir.path() / "converted.c").string());
            checker.walk(ast);
            findings.insert(findings.end(), checker.findings().begin(), checker.findings().end());
        }
    }
    oracle_verdict verdict;
    verdict.ok = findings.empty();
    for (const auto& f : findings) verdict.explanation += f + "\n";
    return verdict;
}

::testing::AssertionResult builds_as_before(const std::string& original_c,
                                            const std::string& converted_c,
                                            const header_texts& headers) {
    oracle_verdict verdict = judge_conversion(original_c, converted_c, headers);
    if (verdict.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the converted file does not build as before:\n"
                                         << verdict.explanation;
}

}  // namespace kaldero::testing
