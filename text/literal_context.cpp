#include "text/literal_context.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text/c_lexer.h"

namespace kaldero {

namespace {

// Spellings are a few bytes long: compared here, without a call for each.
bool is_spelled(const c_token& t, std::string_view spelling) {
    if (t.kind != token_kind::punct && t.kind != token_kind::identifier) return false;
    const std::string& s = t.spelling;
    if (s.size() != spelling.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != spelling[i]) return false;
    return true;
}

bool is_assignment(const c_token& t) {
    if (t.kind != token_kind::punct) return false;
    const std::string_view s = t.spelling;
    return s == "=" || s == "+=" || s == "-=" || s == "*=" || s == "/=" || s == "%=" || s == "&=" ||
           s == "|=" || s == "^=" || s == "<<=" || s == ">>=";
}

bool is_declaration_start(const c_token& t) {
    static constexpr std::string_view words[] = {
        "char",   "int",    "short",    "long",     "signed", "unsigned", "float", "double",
        "void",   "const",  "volatile", "register", "auto",   "extern",   "static", "struct",
        "union",  "enum",   "typedef",  "far",      "near",   "huge",     "_Bool"};
    if (t.kind != token_kind::identifier) return false;
    for (std::string_view w : words)
        if (std::string_view(t.spelling) == w) return true;
    return false;
}

// A string literal or a name (a macro) directly beside a literal makes one concatenated text.
bool joins_a_literal(const c_token& t) {
    return t.kind == token_kind::string || (t.kind == token_kind::identifier && !is_c_keyword(t.spelling));
}

// --- Directives -----------------------------------------------------------------------------

struct directive_info {
    std::string name;
    bool conditional = false;   // #if, #ifdef, #ifndef, #elif, #else, #endif
    std::size_t body_from = 0;  // first token of what the directive says (a macro's replacement)
    std::string function_macro;  // the name a #define with parameters defines
};

// By directive number (index 0 unused).
std::vector<directive_info> read_directives(const std::vector<c_token>& tokens) {
    std::vector<directive_info> directives(1);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const int d = tokens[k].directive;
        if (d == 0 || d < static_cast<int>(directives.size())) continue;
        directive_info info;
        auto in_this = [&](std::size_t j) { return j < tokens.size() && tokens[j].directive == d; };
        std::size_t body = k + 1;
        if (in_this(body) && tokens[body].kind == token_kind::identifier) {
            info.name = tokens[body].spelling;
            ++body;
        }
        info.conditional = info.name == "if" || info.name == "ifdef" || info.name == "ifndef" ||
                           info.name == "elif" || info.name == "else" || info.name == "endif";
        if (info.name == "define" && in_this(body)) {
            // The macro's name, and its parameters when "(" follows the name directly.
            const std::size_t name_at = body++;
            if (in_this(body) && is_spelled(tokens[body], "(") && tokens[body].begin == tokens[name_at].end) {
                if (tokens[name_at].kind == token_kind::identifier) info.function_macro = tokens[name_at].spelling;
                while (in_this(body) && !is_spelled(tokens[body], ")")) ++body;
                if (in_this(body)) ++body;
            }
        }
        info.body_from = body;
        directives.resize(static_cast<std::size_t>(d) + 1);
        directives[static_cast<std::size_t>(d)] = std::move(info);
    }
    return directives;
}

macro_names macros_defined(const std::vector<directive_info>& directives) {
    macro_names names;
    for (const directive_info& d : directives)
        if (!d.function_macro.empty()) names.push_back(d.function_macro);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool is_macro(const macro_names& macros, std::string_view name) {
    return !name.empty() && std::binary_search(macros.begin(), macros.end(), name, std::less<>());
}

// Calls that return a pointer into an argument: a literal there is as good as the pointer.
bool returns_pointer_into_argument(std::string_view name) {
    if (name.starts_with("_f")) name.remove_prefix(2);
    return name == "strchr" || name == "strrchr" || name == "strstr" || name == "strpbrk" ||
           name == "strtok" || name == "memchr";
}

bool holds_trigraph(std::string_view literal) {
    for (std::size_t i = literal.find("??"); i != std::string_view::npos; i = literal.find("??", i + 1))
        if (i + 2 < literal.size() && std::string_view("=(/)'<!>-").find(literal[i + 2]) != std::string_view::npos)
            return true;
    return false;
}

// --- Address operands -----------------------------------------------------------------------

bool is_punct(const c_token& t) { return t.kind == token_kind::punct; }

// Whether tokens [from, to) name a type: a name, then names and stars (char *, LPSTR, char far *).
bool is_type_name(const std::vector<c_token>& tokens, std::size_t from, std::size_t to) {
    if (from >= to || tokens[from].kind != token_kind::identifier) return false;
    for (std::size_t j = from + 1; j < to; ++j)
        if (tokens[j].kind != token_kind::identifier && !is_spelled(tokens[j], "*")) return false;
    return true;
}

bool is_grouping_paren(const std::vector<c_token>& tokens, std::size_t k, int casts = 0);

// The "(" of the cast whose ")" is token k; tokens.size() when it closes no cast. A type name
// is short, and a run of casts too: the look back is bounded, whatever the text.
std::size_t cast_opened(const std::vector<c_token>& tokens, std::size_t k, int casts = 0) {
    constexpr std::size_t longest_type = 12;
    constexpr int most_casts = 8;
    std::size_t open = k;
    while (open > 0 && k - open <= longest_type && !is_spelled(tokens[open - 1], "(")) --open;
    if (open == 0 || casts > most_casts || !is_type_name(tokens, open, k) ||
        !is_grouping_paren(tokens, open - 1, casts + 1))
        return tokens.size();
    return open - 1;
}

// A parenthesis that only groups: behind an operator, a cast or at the start, not behind a
// name, a keyword or a closing bracket (a call, a control or sizeof).
bool is_grouping_paren(const std::vector<c_token>& tokens, std::size_t k, int casts) {
    if (k == 0) return true;
    const c_token& p = tokens[k - 1];
    if (is_spelled(p, ")")) return cast_opened(tokens, k - 1, casts) != tokens.size();
    return is_punct(p) && !is_spelled(p, "]");
}

bool compares(const c_token& t) {
    return is_spelled(t, "==") || is_spelled(t, "!=") || is_spelled(t, "<") || is_spelled(t, ">") ||
           is_spelled(t, "<=") || is_spelled(t, ">=");
}

// Whether the literal at token k is an operand of binary -, of a comparison or of unary &,
// seen through grouping parentheses and casts. Types are not known: every - counts.
bool is_address_operand(const std::vector<c_token>& tokens, std::size_t k) {
    std::size_t j = k;  // the first token of the operand
    int groups = 0;
    while (j > 0 && tokens[j - 1].directive == 0) {
        const c_token& p = tokens[j - 1];
        if (is_spelled(p, "(") && is_grouping_paren(tokens, j - 1)) {
            ++groups;
            --j;
            continue;
        }
        if (!is_spelled(p, ")")) break;
        // A cast in front.
        const std::size_t open = cast_opened(tokens, j - 1);
        if (open == tokens.size()) break;
        j = open;
    }
    std::size_t m = k + 1;  // behind the operand
    while (groups > 0 && m < tokens.size() && is_spelled(tokens[m], ")")) {
        --groups;
        ++m;
    }
    const c_token* after = m < tokens.size() && tokens[m].directive == 0 ? &tokens[m] : nullptr;
    // Indexed or a member taken: the operand is a character, not the literal.
    if (after && (is_spelled(*after, "[") || is_spelled(*after, "->") || is_spelled(*after, "."))) return false;
    const c_token* before = j > 0 && tokens[j - 1].directive == 0 ? &tokens[j - 1] : nullptr;
    if (before && (is_spelled(*before, "-") || is_spelled(*before, "&") || compares(*before))) return true;
    // An operator in front that binds closer takes the literal first: *"abc" == c.
    if (before && is_punct(*before) &&
        (is_spelled(*before, "*") || is_spelled(*before, "!") || is_spelled(*before, "~") ||
         is_spelled(*before, "+") || is_spelled(*before, "++") || is_spelled(*before, "--")))
        return false;
    return after && (is_spelled(*after, "-") || compares(*after));
}

// --- Concatenation --------------------------------------------------------------------------

// For each token: whether a literal there is joined with a neighbour. Blanks, comments, line
// ends and conditional lines stand between neighbours; any other directive separates them, and
// a literal inside a directive has neighbours only inside the directive's body.
std::vector<bool> joined_tokens(const std::vector<c_token>& tokens,
                                const std::vector<directive_info>& directives) {
    // With the conditional lines left out, "a" before an #ifdef and "b" behind it are neighbours,
    // and both count as joined.
    std::vector<std::size_t> seen;  // tokens outside conditional lines
    seen.reserve(tokens.size());
    for (std::size_t k = 0; k < tokens.size(); ++k)
        if (!directives[static_cast<std::size_t>(tokens[k].directive)].conditional) seen.push_back(k);

    std::vector<bool> joined(tokens.size(), false);
    for (std::size_t p = 0; p < seen.size(); ++p) {
        const std::size_t k = seen[p];
        const c_token& t = tokens[k];
        if (t.kind != token_kind::string) continue;
        const int d = t.directive;
        auto neighbour_joins = [&](std::size_t q) {
            const c_token& n = tokens[seen[q]];
            if (n.directive != d) return false;
            // In #define MSG "x" the name MSG stands in front of body_from, so it does not join
            // the literal.
            if (d != 0 && seen[q] < directives[static_cast<std::size_t>(d)].body_from) return false;
            return joins_a_literal(n);
        };
        joined[k] = (p > 0 && neighbour_joins(p - 1)) || (p + 1 < seen.size() && neighbour_joins(p + 1));
    }
    return joined;
}

// --- Context --------------------------------------------------------------------------------

enum class frame_kind {
    file_scope,
    function_body,
    block,
    initializer,  // = { ... }
    aggregate,    // struct, union or enum body
    call,
    paren,
    control,      // if ( ... ), while ( ... ), for ( ... ), switch ( ... )
    size_of,
    bracket,
};

bool is_brace_level(frame_kind k) {
    return k == frame_kind::file_scope || k == frame_kind::function_body || k == frame_kind::block ||
           k == frame_kind::initializer || k == frame_kind::aggregate;
}

bool is_parenthesis(frame_kind k) {
    return k == frame_kind::call || k == frame_kind::paren || k == frame_kind::control ||
           k == frame_kind::size_of;
}

struct frame {
    frame_kind kind = frame_kind::file_scope;
    int call = -1;
    int argument = 0;
    bool assigned = false;    // an assignment operator stood at this level since its last comma
    bool array_init = false;  // ... and it initializes an array: char s[] = "..."
    // What the statement running at this brace level has shown so far.
    bool is_static = false;
    bool is_return = false;
    bool in_case = false;
    bool declares = false;
    int statement_tokens = 0;
    bool first_is_name = false;
    // A call: the name in front of it, whether that is a function-like macro of the file, and
    // whether it returns a pointer into an argument while its value is stored.
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
    bool macro = false;
    bool derived = false;
    // A parenthesis: what it holds so far could be a type name, so that it may be a cast.
    int inside = 0;
    bool type_like = true;

    void new_statement() {
        assigned = array_init = is_static = is_return = in_case = declares = first_is_name = false;
        statement_tokens = 0;
    }
};

struct context_state {
    std::vector<frame> frames{frame{}};
    int function_bodies = 0;
    bool old_style_parameters = false;  // int f(a) char *a; { ... }
    bool paren_just_closed = false;     // at file scope, the last token was a ")"
    bool cast_just_closed = false;      // the last token closed a parenthesised type name
    const c_token* previous = nullptr;  // the last token outside directives
};

class context_walker {
public:
    explicit context_walker(const macro_names& macros) : macros_(macros) {}

    void token(const c_token& t) {
        // step still needs the token before t, for instance to tell a call from a plain
        // parenthesis, so previous moves on afterwards.
        step(t);
        state_.previous = &t;
    }

    // The place of a literal standing here now.
    keep_reason literal_reason(std::vector<call_place>& calls, bool address) const {
        const auto& frames = state_.frames;
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (f->call >= 0) calls.push_back({f->call, f->argument, f->name_begin, f->name_end});
        for (const frame& f : frames)
            if (f.macro) return keep_reason::macro;
        if (state_.function_bodies == 0) return keep_reason::constant;
        for (const frame& f : frames)
            if (f.kind == frame_kind::initializer || f.kind == frame_kind::aggregate ||
                f.kind == frame_kind::size_of)
                return keep_reason::constant;
        if (state_.previous && is_spelled(*state_.previous, "sizeof")) return keep_reason::constant;
        const frame& statement = statement_frame();
        if (statement.is_static || statement.in_case) return keep_reason::constant;
        if (address) return keep_reason::address;
        const keep_reason here = stored_here();
        if (here != keep_reason::none) return here;
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (f->kind == frame_kind::call) return f->derived ? keep_reason::derived : keep_reason::none;
        return keep_reason::none;
    }

    int calls_seen() const { return next_call_; }

    // Conditional compilation: each branch starts from the state at its #if, and the code
    // behind #endif goes on from the end of the first branch.
    void conditional(const std::string& name) {
        // If the branches simply ran on, two of them that each open a brace closed once behind
        // #endif would leave a frame too many. The saved states form a stack, so nested
        // conditionals return to their own #if.
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            branches_.push_back({state_, std::nullopt});
        } else if (name == "elif" || name == "else") {
            if (branches_.empty()) return;
            // Set once, at the end of the first branch; the ends of later branches are dropped.
            if (!branches_.back().first_end) branches_.back().first_end = state_;
            state_ = branches_.back().at_if;
        } else if (name == "endif") {
            if (branches_.empty()) return;
            // Without #elif or #else there is nothing to restore, and the state at the end of the
            // single branch goes on.
            if (branches_.back().first_end) state_ = *branches_.back().first_end;
            branches_.pop_back();
        }
    }

private:
    struct branch {
        context_state at_if;
        std::optional<context_state> first_end;
    };

    frame& top() { return state_.frames.back(); }

    const frame& statement_frame() const {
        for (auto f = state_.frames.rbegin(); f != state_.frames.rend(); ++f)
            if (is_brace_level(f->kind)) return *f;
        return state_.frames.front();
    }
    frame& statement_frame() {
        for (auto f = state_.frames.rbegin(); f != state_.frames.rend(); ++f)
            if (is_brace_level(f->kind)) return *f;
        return state_.frames.front();
    }

    bool previous_is(std::string_view spelling) const {
        return state_.previous && is_spelled(*state_.previous, spelling);
    }

    // A literal's pointer standing here is kept (stored), or a constant array's (constant):
    // assigned, returned or initializing, through parentheses and casts, up to the call or
    // control around.
    keep_reason stored_here() const {
        const auto& frames = state_.frames;
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
            if (f->assigned) return f->array_init ? keep_reason::constant : keep_reason::stored;
            if (f->kind == frame_kind::call || f->kind == frame_kind::control) break;
            if (is_brace_level(f->kind)) {
                if (f->is_return) return keep_reason::stored;
                break;
            }
        }
        return keep_reason::none;
    }

    void open_parenthesis(bool after_cast) {
        frame f;
        f.kind = frame_kind::paren;
        if (state_.previous) {
            const c_token& p = *state_.previous;
            if (p.kind == token_kind::identifier) {
                const std::string_view name = p.spelling;
                if (name == "sizeof")
                    f.kind = frame_kind::size_of;
                else if (name == "if" || name == "while" || name == "for" || name == "switch")
                    f.kind = frame_kind::control;
                else if (!is_c_keyword(p.spelling)) {
                    f.kind = frame_kind::call;
                    f.name_begin = p.begin;
                    f.name_end = p.end;
                    f.macro = is_macro(macros_, name);
                    f.derived = returns_pointer_into_argument(name) && stored_here() == keep_reason::stored;
                }
            } else if (is_spelled(p, ")") || is_spelled(p, "]")) {
                f.kind = frame_kind::call;
            }
        }
        if (f.kind == frame_kind::call) f.call = next_call_++;
        // (LPSTR)("text"): a cast of what is in parentheses, which the stored rule sees
        // through; its arguments, should it be a call after all, are still told apart.
        if (f.kind == frame_kind::call && after_cast) f.kind = frame_kind::paren;
        state_.frames.push_back(f);
    }

    void close_parenthesis() {
        auto& frames = state_.frames;
        for (std::size_t k = frames.size(); k-- > 1;) {
            if (is_brace_level(frames[k].kind)) return;  // a stray ")": ignored
            if (is_parenthesis(frames[k].kind)) {
                const frame_kind closed = frames[k].kind;
                state_.cast_just_closed = closed == frame_kind::paren && frames[k].call < 0 &&
                                          frames[k].inside > 0 && frames[k].type_like;
                frames.resize(k);
                // The statement an if, while or for governs starts behind its parentheses.
                if (closed == frame_kind::control && is_brace_level(top().kind)) top().new_statement();
                if (frames.size() == 1) state_.paren_just_closed = true;
                return;
            }
        }
    }

    void open_brace() {
        frame f;
        const frame& around = top();
        if (around.kind == frame_kind::initializer || previous_is("=")) {
            f.kind = frame_kind::initializer;
        } else if (state_.function_bodies == 0) {
            // A body follows ")" or, after old-style parameters, the ";" of the last one. Other
            // braces outside a function, unless they initialize, are taken as aggregates.
            const bool body = previous_is(")") || (state_.old_style_parameters && previous_is(";"));
            f.kind = body && state_.frames.size() == 1 ? frame_kind::function_body : frame_kind::aggregate;
        } else if (state_.previous && state_.previous->kind == token_kind::identifier &&
                   statement_frame().declares) {
            f.kind = frame_kind::aggregate;  // struct tag { ... } inside a function
        } else {
            // The braces in else { and do { come here although a word stands before them, because
            // step has just cleared declares.
            f.kind = frame_kind::block;
        }
        if (f.kind == frame_kind::function_body) ++state_.function_bodies;
        state_.old_style_parameters = false;
        state_.frames.push_back(f);
    }

    void close_brace() {
        auto& frames = state_.frames;
        // Parentheses and brackets still open above the brace go with it, so a lost ")" has no
        // effect past its block.
        for (std::size_t k = frames.size(); k-- > 1;) {
            if (!is_brace_level(frames[k].kind)) continue;
            const frame_kind closed = frames[k].kind;
            if (closed == frame_kind::function_body) --state_.function_bodies;
            frames.resize(k);
            // An aggregate or initializer does not end the statement: in static char *a[] = {"x"},
            // *b = "y"; is_static must still hold for "y".
            if (closed == frame_kind::function_body || closed == frame_kind::block) top().new_statement();
            return;
        }
    }

    void step(const c_token& t) {
        const bool at_file_scope_after_paren = state_.paren_just_closed;
        state_.paren_just_closed = false;
        const bool after_cast = state_.cast_just_closed;
        state_.cast_just_closed = false;
        if (top().kind == frame_kind::paren && !is_spelled(t, ")")) {
            frame& p = top();
            const bool name = t.kind == token_kind::identifier;
            p.type_like = p.type_like && (name || (p.inside > 0 && is_spelled(t, "*")));
            ++p.inside;
        }
        if (at_file_scope_after_paren && state_.frames.size() == 1)
            // int f(a) char *a; { ... }: parameter declarations between ")" and "{".
            state_.old_style_parameters = t.kind == token_kind::identifier;

        frame& statement = statement_frame();
        const bool statement_level = is_brace_level(top().kind);
        if (statement_level) {
            if (statement.statement_tokens == 0) {
                statement.declares = is_declaration_start(t);
                statement.first_is_name = t.kind == token_kind::identifier && !is_c_keyword(t.spelling);
            } else if (statement.statement_tokens == 1 && statement.first_is_name &&
                       t.kind == token_kind::identifier) {
                statement.declares = true;  // TYPE name ...
            }
            ++statement.statement_tokens;
        }

        if (t.kind == token_kind::identifier) {
            const std::string_view w = t.spelling;
            if (w == "static") statement.is_static = true;
            else if (w == "return") statement.is_return = true;
            else if (w == "case" || w == "default") statement.in_case = true;
            else if ((w == "else" || w == "do") && statement_level) statement.new_statement();
            return;
        }
        if (t.kind != token_kind::punct) return;
        const std::string_view p = t.spelling;
        if (p.size() != 1) {
            if (is_assignment(t)) assignment(t, statement, statement_level);
            return;
        }
        switch (p[0]) {
            case '(': open_parenthesis(after_cast); break;
            case ')': close_parenthesis(); break;
            case '[': {
                frame f;
                f.kind = frame_kind::bracket;
                state_.frames.push_back(f);
                break;
            }
            case ']':
                if (top().kind == frame_kind::bracket) state_.frames.pop_back();
                break;
            case '{': open_brace(); break;
            case '}': close_brace(); break;
            case ';':
                if (statement_level)
                    top().new_statement();
                else
                    top().assigned = top().array_init = false;
                break;
            case ',':
                if (top().kind == frame_kind::call) ++top().argument;
                top().assigned = top().array_init = false;
                break;
            case ':':
                if (statement_level && statement.in_case) statement.new_statement();
                break;
            case '=': assignment(t, statement, statement_level); break;
            default: break;
        }
    }

    void assignment(const c_token& t, const frame& statement, bool statement_level) {
        // An "=" at file scope belongs to a variable's initializer, not to the parameters of an
        // old-style function.
        if (state_.frames.size() == 1) state_.old_style_parameters = false;
        // char s[4] = "abc" sets array_init, as the array needs the literal itself. s[0] = "abc"
        // does not, because its statement declares nothing.
        top().array_init =
            statement_level && std::string_view(t.spelling) == "=" && previous_is("]") && statement.declares;
        top().assigned = true;
    }

    const macro_names& macros_;
    context_state state_;
    std::vector<branch> branches_;
    // Not part of context_state, so going back to the state at an #if never hands out a number
    // twice.
    int next_call_ = 0;
};

}  // namespace

const char* keep_reason_word(keep_reason reason) {
    switch (reason) {
        case keep_reason::spliced: return "spliced";
        case keep_reason::trigraph: return "trigraph";
        case keep_reason::joined: return "joined";
        case keep_reason::directive: return "directive";
        case keep_reason::macro: return "macro";
        case keep_reason::constant: return "constant";
        case keep_reason::address: return "address";
        case keep_reason::stored: return "stored";
        case keep_reason::derived: return "derived";
        case keep_reason::none: break;
    }
    return "";
}

std::vector<placed_literal> place_literals(std::string_view text) {
    const std::vector<c_token> tokens = lex_c_text(text);
    const std::vector<directive_info> directives = read_directives(tokens);
    const std::vector<bool> joined = joined_tokens(tokens, directives);
    const macro_names macros = macros_defined(directives);

    std::vector<placed_literal> literals;
    context_walker walker(macros);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const c_token& t = tokens[k];
        if (t.directive != 0) {
            const directive_info& d = directives[static_cast<std::size_t>(t.directive)];
            const bool first = k == 0 || tokens[k - 1].directive != t.directive;
            if (first && d.conditional) walker.conditional(d.name);
        } else if (t.kind != token_kind::string) {
            if (t.kind == token_kind::identifier && t.spelling.rfind("get_string", 0) == 0 &&
                k + 1 < tokens.size() && is_spelled(tokens[k + 1], "(") && tokens[k + 1].directive == 0) {
                placed_literal fetch;
                fetch.begin = t.begin;
                fetch.end = t.end;
                fetch.fetch = true;
                walker.literal_reason(fetch.calls, false);
                literals.push_back(std::move(fetch));
            }
            walker.token(t);
            continue;
        }
        if (t.kind != token_kind::string) continue;
        if (t.closed && !t.prefixed) {
            placed_literal literal;
            literal.begin = t.begin;
            literal.end = t.end;
            const std::string_view spelled = text.substr(t.begin, t.end - t.begin);
            if (has_blank_splice(spelled))
                literal.reason = keep_reason::spliced;
            else if (holds_trigraph(spelled))
                literal.reason = keep_reason::trigraph;
            else if (joined[k])
                literal.reason = keep_reason::joined;
            else if (t.directive != 0)
                literal.reason = keep_reason::directive;
            else
                literal.reason = walker.literal_reason(literal.calls, is_address_operand(tokens, k));
            literals.push_back(std::move(literal));
        }
        if (t.directive == 0) walker.token(t);
    }
    return literals;
}

macro_names function_macro_names(std::string_view text) {
    return macros_defined(read_directives(lex_c_text(text)));
}

std::vector<std::string> quoted_include_names(std::string_view text) {
    std::vector<std::string> names;
    auto skip_blanks = [&](std::size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        return i;
    };
    // Only a "#" with nothing but blanks in front of it on its line can begin an include.
    for (std::size_t hash = text.find('#'); hash != std::string_view::npos; hash = text.find('#', hash + 1)) {
        std::size_t start = hash;
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
        if (start > 0 && text[start - 1] != '\n') continue;
        const std::size_t eol = std::min(text.find('\n', hash), text.size());
        std::size_t i = skip_blanks(hash + 1);
        if (text.substr(i, 7) != "include") continue;
        i = skip_blanks(i + 7);
        const std::size_t close = i < eol && text[i] == '"' ? text.find('"', i + 1) : std::string_view::npos;
        if (close != std::string_view::npos && close < eol && close > i + 1)
            names.emplace_back(text.substr(i + 1, close - i - 1));
    }
    return names;
}

void keep_macro_arguments(std::vector<placed_literal>& literals, std::string_view text,
                          const macro_names& macros) {
    if (macros.empty()) return;
    for (placed_literal& literal : literals) {
        if (literal.fetch || (literal.reason != keep_reason::none && literal.reason < keep_reason::macro)) continue;
        for (const call_place& call : literal.calls) {
            if (is_macro(macros, text.substr(call.name_begin, call.name_end - call.name_begin))) {
                literal.reason = keep_reason::macro;
                break;
            }
        }
    }
}

// A call is open to a literal while it is unclaimed or claimed for the same argument position.
// Once "a" of f("a", "b") is claimed, "b" is refused, being argument 1. Literals in two #if
// branches of one argument are both allowed.
bool argument_claims::allows(const placed_literal& literal) const {
    for (const call_place& place : literal.calls) {
        const auto call = static_cast<std::size_t>(place.call);
        if (call < claimed_.size() && claimed_[call] >= 0 && claimed_[call] != place.argument)
            return false;
    }
    return true;
}

// Takes the surrounding calls too: "x" in f(a, g("x")) claims argument 0 of g and argument 1 of f.
// An earlier claim stays as it is, so allows has to be asked first.
void argument_claims::claim(const placed_literal& literal) {
    for (const call_place& place : literal.calls) {
        const auto call = static_cast<std::size_t>(place.call);
        if (call >= claimed_.size()) claimed_.resize(call + 1, -1);
        if (claimed_[call] < 0) claimed_[call] = place.argument;
    }
}

}  // namespace kaldero
