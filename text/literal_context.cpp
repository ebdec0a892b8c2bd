/*
 * Finds the plain string literals of a C text and tells why a literal has to stay in place, if it
 * has to, and in which call arguments it stands. place_literals lexes the text, reads the
 * directives, marks literals that join a neighbour, and then feeds the tokens outside directives
 * in order to a context_walker, which keeps a stack of open braces, parentheses and brackets. A
 * literal's reason is read from that stack before the literal itself is fed in. Calls of names
 * beginning with get_string are listed as well, and argument_claims can then hold a call to one
 * argument position.
 */
#include "text/literal_context.h"

#include <optional>
#include <string>

#include "text/c_lexer.h"

namespace kaldero {

namespace {

bool is_spelled(const c_token& t, std::string_view spelling) {
    return (t.kind == token_kind::punct || t.kind == token_kind::identifier) &&
           std::string_view(t.spelling) == spelling;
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
};

// By directive number (index 0 unused).
std::vector<directive_info> read_directives(const std::vector<c_token>& tokens) {
    // Entry 0 stands for the tokens outside directives and stays unconditional, so a token's
    // directive number can be used as an index without a test.
    std::vector<directive_info> directives(1);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const int d = tokens[k].directive;
        // Directive numbers rise through the text, so a number the vector already covers was read
        // at its first token.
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
            // In #define F(x) "a" the body starts at the literal. In #define S ("a") the blank
            // before "(" makes the parenthesis part of the replacement, and the body starts there.
            // A parameter list without ")" runs to the end of the directive.
            if (in_this(body) && is_spelled(tokens[body], "(") && tokens[body].begin == tokens[name_at].end) {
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

// One level of nesting. The assignment flags belong to the level itself, while the statement
// fields below them are kept up on brace levels alone.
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

    void new_statement() {
        assigned = array_init = is_static = is_return = in_case = declares = first_is_name = false;
        statement_tokens = 0;
    }
};

// What a conditional branch must be able to go back to, held by value so that one copy saves it
// all. previous points into the token vector, which has to outlive the walker unchanged.
struct context_state {
    // The file-scope frame at the bottom is never removed: the closing loops stop above index 0,
    // and "]" pops only a bracket. top() relies on this.
    std::vector<frame> frames{frame{}};
    int function_bodies = 0;
    bool old_style_parameters = false;  // int f(a) char *a; { ... }
    bool paren_just_closed = false;     // at file scope, the last token was a ")"
    const c_token* previous = nullptr;  // the last token outside directives
};

class context_walker {
public:
    void token(const c_token& t) {
        // step still needs the token before t, for instance to tell a call from a plain
        // parenthesis, so previous moves on afterwards.
        step(t);
        state_.previous = &t;
    }

    // The place of a literal standing here now.
    keep_reason literal_reason(std::vector<call_place>& calls) const {
        const auto& frames = state_.frames;
        // Innermost call first, and gathered before the first return, so a literal that has to
        // stay reports its places too.
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (f->kind == frame_kind::call) calls.push_back({f->call, f->argument});
        // Outside a function body C wants a constant initializer, which a function call is not.
        if (state_.function_bodies == 0) return keep_reason::constant;
        // The whole stack counts here, so a literal in a call inside = { ... } is constant as
        // well.
        for (const frame& f : frames)
            if (f.kind == frame_kind::initializer || f.kind == frame_kind::aggregate ||
                f.kind == frame_kind::size_of)
                return keep_reason::constant;
        if (state_.previous && is_spelled(*state_.previous, "sizeof")) return keep_reason::constant;
        const frame& statement = statement_frame();
        if (statement.is_static || statement.in_case) return keep_reason::constant;
        // Looks outward from the literal until a call, a control or a brace level ends the search.
        // p = ("x") passes the plain parenthesis and finds the assignment: stored. p = f("x")
        // stops at the call: none. f(p = "x") is stored, because assigned is tested before the
        // stop.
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

    void open_parenthesis() {
        frame f;
        f.kind = frame_kind::paren;
        // A name that is no keyword makes a call, and so does ")" or "]" before the parenthesis,
        // as in (*fp)(x) or tab[i](x). The declarator in int f(void) gets a call number in the
        // same way.
        if (state_.previous) {
            const c_token& p = *state_.previous;
            if (p.kind == token_kind::identifier) {
                const std::string_view name = p.spelling;
                if (name == "sizeof")
                    f.kind = frame_kind::size_of;
                else if (name == "if" || name == "while" || name == "for" || name == "switch")
                    f.kind = frame_kind::control;
                else if (!is_c_keyword(p.spelling))
                    f.kind = frame_kind::call;
            } else if (is_spelled(p, ")") || is_spelled(p, "]")) {
                f.kind = frame_kind::call;
            }
        }
        if (f.kind == frame_kind::call) f.call = next_call_++;
        state_.frames.push_back(f);
    }

    void close_parenthesis() {
        auto& frames = state_.frames;
        // Goes down to the nearest parenthesis, so a "[" left open inside it is dropped along with
        // it.
        for (std::size_t k = frames.size(); k-- > 1;) {
            if (is_brace_level(frames[k].kind)) return;  // a stray ")": ignored
            if (is_parenthesis(frames[k].kind)) {
                const frame_kind closed = frames[k].kind;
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
        // The flag lives for one token. In int f(a) char *a; { the ")" sets it, char turns
        // old_style_parameters on, and "{" behind ";" then opens a function body. In int f(void);
        // the ";" leaves old_style_parameters off.
        const bool at_file_scope_after_paren = state_.paren_just_closed;
        state_.paren_just_closed = false;
        if (at_file_scope_after_paren && state_.frames.size() == 1)
            // int f(a) char *a; { ... }: parameter declarations between ")" and "{".
            state_.old_style_parameters = t.kind == token_kind::identifier;

        // This refers into frames, so it must not be used after a call that opens or closes a
        // level.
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
            // These words mark the nearest brace level. else and do govern a statement of their
            // own, so what was noted before them is cleared.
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
            case '(': open_parenthesis(); break;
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
                // A ";" between the parentheses of a for ends an assignment there, but not the
                // statement around it.
                if (statement_level)
                    top().new_statement();
                else
                    top().assigned = top().array_init = false;
                break;
            case ',':
                // In f(a, (b, c), "x") the literal is argument 2, counted from 0: the comma
                // between b and c belongs to the inner parenthesis.
                if (top().kind == frame_kind::call) ++top().argument;
                top().assigned = top().array_init = false;
                break;
            case ':':
                // A fresh statement starts behind a label, so in case 1: p = "x"; the literal is
                // stored and not constant.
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

    context_state state_;
    std::vector<branch> branches_;
    // Not part of context_state, so going back to the state at an #if never hands out a number
    // twice.
    int next_call_ = 0;
};

}  // namespace

const char* keep_reason_word(keep_reason reason) {
    switch (reason) {
        case keep_reason::joined: return "joined";
        case keep_reason::directive: return "directive";
        case keep_reason::constant: return "constant";
        case keep_reason::stored: return "stored";
        case keep_reason::none: break;
    }
    return "";
}

std::vector<placed_literal> place_literals(std::string_view text) {
    const std::vector<c_token> tokens = lex_c_text(text);
    const std::vector<directive_info> directives = read_directives(tokens);
    const std::vector<bool> joined = joined_tokens(tokens, directives);

    std::vector<placed_literal> literals;
    context_walker walker;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const c_token& t = tokens[k];
        if (t.directive != 0) {
            const directive_info& d = directives[static_cast<std::size_t>(t.directive)];
            // A conditional directive acts once, at its first token. Tokens of directives are not
            // fed to the walker, so they leave previous and the frames alone.
            const bool first = k == 0 || tokens[k - 1].directive != t.directive;
            if (first && d.conditional) walker.conditional(d.name);
        } else if (t.kind != token_kind::string) {
            // The prefix test also takes longer names such as get_string_at. The entry covers the
            // name alone, without its parentheses.
            if (t.kind == token_kind::identifier && t.spelling.rfind("get_string", 0) == 0 &&
                k + 1 < tokens.size() && is_spelled(tokens[k + 1], "(") && tokens[k + 1].directive == 0) {
                placed_literal fetch;
                fetch.begin = t.begin;
                fetch.end = t.end;
                fetch.fetch = true;
                // Asked for the calls alone; the returned reason is not used. The name is not fed
                // in yet, so its own call is missing from the list: in f(a, get_string(3)) the
                // entry has f with argument 1.
                walker.literal_reason(fetch.calls);
                literals.push_back(std::move(fetch));
            }
            walker.token(t);
            continue;
        }
        if (t.kind != token_kind::string) continue;
        // A prefixed or unclosed literal gets no entry, but outside directives it is still fed to
        // the walker below, because it counts as a token of its statement.
        if (t.closed && !t.prefixed) {
            placed_literal literal;
            literal.begin = t.begin;
            literal.end = t.end;
            // joined goes before directive, and with either one calls stays empty.
            if (joined[k])
                literal.reason = keep_reason::joined;
            else if (t.directive != 0)
                literal.reason = keep_reason::directive;
            else
                literal.reason = walker.literal_reason(literal.calls);
            literals.push_back(std::move(literal));
        }
        if (t.directive == 0) walker.token(t);
    }
    return literals;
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
