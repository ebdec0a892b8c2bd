/*
 * Decides whether one literal may move out of the source, and finds the first line of an exclusion
 * list that matches a text. is_candidate applies the fixed rules first and then asks
 * exclusion_match about the texts, characters and functions lists in that order. exclusion_match
 * prepares the text and uses one of two look-ups, a hash map for whole lines or a first-byte index
 * for parts. The constructor of exclusion_list builds both, and the searches only read them.
 */
#include "text/candidate_filter.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kaldero {

namespace {

// Indexed by the value of exclusion_kind, so the order here must follow the enumerators.
constexpr const char* indicator_texts[3] = {"TXT Srch ", "CHR Srch ", "FNC Srch "};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

// Where char is signed, a byte from 0x80 up would be a negative index into the 256-entry tables.
unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

}  // namespace

exclusion_list::exclusion_list(std::vector<std::string> lines) : entries_(std::move(lines)) {
    plain_entries_.reserve(entries_.size());
    for (const std::string& entry : entries_) plain_entries_.push_back(strip_color_codes(entry));
    for (int plain = 0; plain < 2; ++plain) {
        const auto& from = plain ? plain_entries_ : entries_;
        for (int fold_case = 0; fold_case < 2; ++fold_case)
            for (std::size_t i = 0; i < from.size(); ++i)
                whole_[plain][fold_case].emplace(fold_case ? folded(from[i]) : from[i], static_cast<int>(i) + 1);
        first_byte_index& within = within_[plain];
        for (const std::string& line : from)
            if (!line.empty()) ++within.start[byte_of(line[0]) + 1];
        // A counting sort: the counts stand one slot up, so the running sum turns start[b] into
        // the first place of group b. The lines "ab", "b", "ac" give a the places 0 and 1 and b
        // the place 2, and order becomes 0, 2, 1.
        for (std::size_t b = 1; b < within.start.size(); ++b) within.start[b] += within.start[b - 1];
        for (std::size_t b = 0; b < within.begins.size(); ++b) within.begins[b] = within.start[b + 1] != within.start[b];
        within.order.resize(within.start[256]);
        std::array<std::uint32_t, 256> next{};
        // The fill moves these copies along; start itself must keep the group borders for
        // first_within.
        std::copy(within.start.begin(), within.start.end() - 1, next.begin());
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (from[i].empty()) {
                if (within.first_empty == 0) within.first_empty = static_cast<int>(i) + 1;
                continue;
            }
            within.order[next[byte_of(from[i][0])]++] = static_cast<int>(i);
        }
    }
}

int exclusion_list::first_within(std::string_view text, bool plain) const {
    const first_byte_index& within = within_[plain];
    const std::vector<std::string>& from = plain ? plain_entries_ : entries_;
    // best: one past the number (from 0) of the first line found so far.
    int best = within.first_empty != 0 ? within.first_empty : static_cast<int>(from.size()) + 1;
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    for (std::size_t at = 0; best > 1; ++at) {
        // Most bytes of a text begin no line at all: they are passed over in a tight loop.
        while (at < size && !within.begins[byte_of(bytes[at])]) ++at;
        if (at == size) break;
        const unsigned char b = byte_of(bytes[at]);
        const std::string_view rest(bytes + at, size - at);
        for (std::uint32_t k = within.start[b]; k < within.start[b + 1]; ++k) {
            const int i = within.order[k];
            // A group runs in rising line order, so neither this line nor those behind it can
            // improve on best.
            if (i + 1 >= best) break;
            if (rest.starts_with(from[static_cast<std::size_t>(i)])) {
                best = i + 1;
                break;
            }
        }
    }
    return best > static_cast<int>(from.size()) ? 0 : best;
}

int exclusion_list::first_equal(std::string_view text, bool plain, bool fold_case) const {
    const first_line_index& index = whole_[plain][fold_case];
    const auto found = fold_case ? index.find(folded(text)) : index.find(text);
    return found == index.end() ? 0 : found->second;
}

candidate_verdict is_candidate(int size_limit, std::string_view before_text,
                               std::string_view literal_body, std::string_view rest_text,
                               const exclusion_lists& lists, match_options options) {
    candidate_verdict verdict;
    // A body of exactly size_limit bytes stays too. The cast keeps the comparison signed, so a
    // negative limit does not turn into a huge unsigned one.
    if (static_cast<long long>(literal_body.size()) <= size_limit) return verdict;
    if (before_text.find("#include") != std::string_view::npos) return verdict;
    if (before_text.find("#define") != std::string_view::npos) return verdict;
    if (before_text.find("set_strings_fn") != std::string_view::npos) return verdict;
    if (literal_body.find('%') != std::string_view::npos) return verdict;
    if (literal_body.find('\\') != std::string_view::npos) return verdict;
    if (rest_text.find("get_string") != std::string_view::npos) return verdict;
    const std::pair<exclusion_kind, std::string_view> searches[] = {
        {exclusion_kind::whole_text, literal_body},
        {exclusion_kind::part_of_text, literal_body},
        {exclusion_kind::called_function, before_text},
    };
    const std::optional<exclusion_list>* in_order[] = {&lists.texts, &lists.characters, &lists.functions};
    for (int i = 0; i < 3; ++i) {
        if (!*in_order[i]) continue;
        const auto& [kind, text] = searches[i];
        const exclusion_list& list = **in_order[i];
        // Noted before the match is known, so the list that keeps the literal back is counted too,
        // while the lists behind it are not searched.
        if (searches_lines(text, list)) verdict.searched[verdict.searched_count++] = kind;
        if (exclusion_match(kind, text, list, options) != 0) return verdict;
    }
    verdict.moves = 1;
    return verdict;
}

bool searches_lines(std::string_view text, const exclusion_list& list) {
    return !text.empty() && !list.empty();
}

const char* search_indicator(exclusion_kind kind) { return indicator_texts[static_cast<int>(kind)]; }

int exclusion_match(exclusion_kind kind, std::string_view text, const exclusion_list& list,
                    match_options options) {
    if (!searches_lines(text, list)) return 0;

    // Colour codes leave only the compared copies; the caller's text goes on unchanged.
    std::string plain;
    std::string_view looked_up = text;
    if (options.ignore_colors) {
        plain = strip_color_codes(text);
        looked_up = plain;
    }
    std::string function_name;
    if (kind == exclusion_kind::called_function) {
        // With ignore_colors the codes are already gone here, so one inside the name does not cut
        // it short. Without a "(" the name is empty and equals only an empty line.
        function_name = called_function_name(looked_up);
        looked_up = function_name;
    }
    if (kind == exclusion_kind::part_of_text) {
        return list.first_within(looked_up, options.ignore_colors);
    }
    // Lists 0 and 2 compare whole lines (list 0 ignoring case under /U): the first equal line.
    const bool fold_case = kind == exclusion_kind::whole_text && options.ignore_case;
    return list.first_equal(looked_up, options.ignore_colors, fold_case);
}

std::string called_function_name(std::string_view text) {
    std::size_t paren = text.rfind('(');
    if (paren == std::string_view::npos) return {};
    // Walks back over the letters a to z alone: "x = show(" gives "show", "set_color(" gives
    // "color" and "show (" gives an empty name.
    std::size_t start = paren;
    while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
    return std::string(text.substr(start, paren - start));
}

std::string strip_color_codes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x03') {
            ++i;  // the colour byte goes with it; a code at the very end goes alone
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace kaldero
