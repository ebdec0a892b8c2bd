/*
 * Slides over the lexed tokens looking for the name, an open parenthesis, a number, a comma, a
 * number and a close parenthesis. Along the way it keeps a stack of open parentheses, whose top at
 * a match tells the call around the fetch, and a line count that advances from match to match.
 */
#include "text/stringx_calls.h"

#include <charconv>
#include <climits>
#include <optional>

#include "text/c_lexer.h"

namespace kaldero {

namespace {

constexpr std::string_view call_name = "get_stringx";

// A number as a call spells it: decimal digits only; beyond int, the largest int.
std::optional<int> call_argument(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The unread rest is tested before overflow: "12L" stops at the L and gives nothing, while
    // 99999999999 is consumed whole and becomes INT_MAX.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return INT_MAX;
    if (error != std::errc{}) return std::nullopt;
    return value;
}

bool is_punct(const c_token& token, std::string_view spelling) {
    return token.kind == token_kind::punct && token.spelling == spelling;
}

}  // namespace

std::vector<stringx_call> find_stringx_calls(std::string_view text, int strfile_number) {
    std::vector<stringx_call> calls;
    // Most sources of a tree not yet converted hold no call at all: no need to read their tokens.
    if (text.find(call_name) == std::string_view::npos) return calls;
    const std::vector<c_token> tokens = lex_c_text(text);
    // The name in front of each open parenthesis (empty where none stands there).
    std::vector<std::string_view> open_calls;
    std::size_t counted_to = 0;
    int line = 1;
    auto spelled = [&](const c_token& t) { return text.substr(t.begin, t.end - t.begin); };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const c_token& t = tokens[i];
        if (t.kind == token_kind::punct) {
            if (t.spelling == "(") {
                const c_token* before = i > 0 ? &tokens[i - 1] : nullptr;
                const bool named = before && before->kind == token_kind::identifier && !is_c_keyword(before->spelling);
                // Grouping and keyword parentheses push an empty name, so that each close pops its
                // own open; f((get_stringx(1,2))) therefore reports no function.
                open_calls.push_back(named ? std::string_view(before->spelling) : std::string_view());
            } else if (t.spelling == ")") {
                if (!open_calls.empty()) open_calls.pop_back();
            } else if (t.spelling == ";" || t.spelling == "{" || t.spelling == "}") {
                // Drops names left by unbalanced parentheses, which would otherwise claim fetches
                // in later statements.
                open_calls.clear();
            }
            continue;
        }
        if (t.kind != token_kind::identifier || t.spelling != call_name || i + 5 >= tokens.size()) continue;
        if (!is_punct(tokens[i + 1], "(") || tokens[i + 2].kind != token_kind::number || !is_punct(tokens[i + 3], ",") ||
            tokens[i + 4].kind != token_kind::number || !is_punct(tokens[i + 5], ")"))
            continue;
        const std::optional<int> file = call_argument(spelled(tokens[i + 2]));
        const std::optional<int> record = call_argument(spelled(tokens[i + 4]));
        if (!file || !record || *file != strfile_number || *record < 1) continue;
        for (; counted_to < t.begin; ++counted_to)
            if (text[counted_to] == '\n') ++line;
        // The fetch's own parenthesis is not pushed yet, so the top is the call around it: f(x,
        // get_stringx(1,2)) gives f.
        calls.push_back({line, *record, open_calls.empty() ? std::string() : std::string(open_calls.back())});
    }
    return calls;
}

}  // namespace kaldero
