// Small text patterns for the tests, where a regular expression would do more than they need
// (and GCC cannot build std::regex under AddressSanitizer without false warnings). In a
// pattern '#' stands for one digit, '~' for a digit or a blank, '@' for one or more digits and
// '%' for any run of characters without a line end; every other character stands for itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldero::testing {

namespace pattern_detail {

constexpr std::size_t none = std::string_view::npos;

inline bool digit_at(std::string_view t, std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

// Where the match of p[j..] that starts at t[i] ends (the shortest one; with `whole`, only one
// that ends with t), or none.
inline std::size_t match_at(std::string_view t, std::size_t i, std::string_view p, std::size_t j, bool whole) {
    if (j == p.size()) return !whole || i == t.size() ? i : none;
    switch (p[j]) {
        case '#': return digit_at(t, i) ? match_at(t, i + 1, p, j + 1, whole) : none;
        case '~':
            return digit_at(t, i) || (i < t.size() && t[i] == ' ') ? match_at(t, i + 1, p, j + 1, whole) : none;
        case '@': {
            std::size_t k = i;
            while (digit_at(t, k)) ++k;
            for (; k > i; --k)
                if (std::size_t end = match_at(t, k, p, j + 1, whole); end != none) return end;
            return none;
        }
        case '%':
            for (std::size_t k = i;; ++k) {
                if (std::size_t end = match_at(t, k, p, j + 1, whole); end != none) return end;
                if (k >= t.size() || t[k] == '\r' || t[k] == '\n') return none;
            }
        default: return i < t.size() && t[i] == p[j] ? match_at(t, i + 1, p, j + 1, whole) : none;
    }
}

}  // namespace pattern_detail

// True when the whole text is one match of the pattern.
inline bool matches(std::string_view text, std::string_view pattern) {
    return pattern_detail::match_at(text, 0, pattern, 0, true) != pattern_detail::none;
}

// True when the text starts with a match of the pattern.
inline bool starts_with_match(std::string_view text, std::string_view pattern) {
    return pattern_detail::match_at(text, 0, pattern, 0, false) != pattern_detail::none;
}

struct text_span {
    std::size_t begin = std::string_view::npos;  // npos: no match
    std::size_t end = std::string_view::npos;
    bool found() const { return begin != std::string_view::npos; }
};

// The first match of the pattern at or after `from`.
inline text_span find_match(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    for (std::size_t i = from; i <= text.size(); ++i)
        if (std::size_t end = pattern_detail::match_at(text, i, pattern, 0, false); end != pattern_detail::none)
            return {i, end};
    return {};
}

// Every match of the pattern, left to right, replaced by `with`.
inline std::string replace_matches(std::string_view text, std::string_view pattern, std::string_view with) {
    std::string out;
    std::size_t at = 0;
    for (text_span m; (m = find_match(text, pattern, at)).found() && m.end > m.begin; at = m.end) {
        out.append(text.substr(at, m.begin - at));
        out.append(with);
    }
    out.append(text.substr(at));
    return out;
}

// Every `from` (plain text, not a pattern) replaced by `to`.
inline std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
        out.append(text.substr(at, hit - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace kaldero::testing
