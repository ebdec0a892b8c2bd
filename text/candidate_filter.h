// Which literals may leave the source: fixed rules and the three exclusion lists. Pure: the
// lists, the options and the texts come in, the verdict goes out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kaldero {

// How an exclusion list is matched against a literal.
enum class exclusion_kind {
    whole_text,       // STR_STRS.EXC: a line equal to the text (ignoring case under /U)
    part_of_text,     // STR_CHRS.EXC: a line found anywhere in the text
    called_function,  // STR_FUNC.EXC: a line equal to the name of the function called
};

// The comparison rules of a run: /U and /C.
struct match_options {
    bool ignore_case = false;    // /U: the whole-text list folds ASCII letters
    bool ignore_colors = false;  // /C: colour codes are left out of both sides
};

// One exclusion list: its lines as read (each without its line end), and the look-ups the
// whole-line comparisons use.
class exclusion_list {
public:
    exclusion_list() = default;
    explicit exclusion_list(std::vector<std::string> lines);

    bool empty() const { return entries_.empty(); }
    // The lines, or the same without colour codes.
    const std::vector<std::string>& lines(bool plain) const { return plain ? plain_entries_ : entries_; }
    // Line number (from 1) of the first line equal to `text` (with colour codes left out of the
    // lines when plain, ASCII letters folded on both sides when fold_case); 0 when none is.
    int first_equal(std::string_view text, bool plain, bool fold_case) const;
    // Line number (from 1) of the first line found anywhere in `text` (colour codes left out of
    // the lines when plain); 0 when none is.
    int first_within(std::string_view text, bool plain) const;

private:
    struct view_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using first_line_index = std::unordered_map<std::string, int, view_hash, std::equal_to<>>;
    // The lines' numbers (from 0) grouped by their first byte, each group in list order: a line
    // can only be found where the text holds its first byte.
    struct first_byte_index {
        std::array<std::uint32_t, 257> start{};  // group of byte b: order[start[b], start[b+1])
        std::array<bool, 256> begins{};          // whether any line begins with byte b
        std::vector<int> order;
        int first_empty = 0;  // number (from 1) of the first empty line, found in any text
    };
    std::vector<std::string> entries_;
    std::vector<std::string> plain_entries_;
    // [without colour codes][case folded]: a search compares each literal with every line, so
    // the whole-line comparisons are looked up instead of walked.
    first_line_index whole_[2][2];
    // [without colour codes]: the part-of-text search.
    first_byte_index within_[2];
};

// The lists a run found; a list that is not there is none and keeps nothing back.
struct exclusion_lists {
    std::optional<exclusion_list> texts;       // STR_STRS.EXC
    std::optional<exclusion_list> characters;  // STR_CHRS.EXC
    std::optional<exclusion_list> functions;   // STR_FUNC.EXC
};

// The verdict on one literal, and the lists searched for it in their order: the status screen
// shows each one's search indicator (search_indicator) and erases it again.
struct candidate_verdict {
    int moves = 0;  // 1 when the literal moves to the string file, 0 when it stays
    std::array<exclusion_kind, 3> searched{};
    int searched_count = 0;
};

candidate_verdict is_candidate(int size_limit, std::string_view before_text,
                               std::string_view literal_body, std::string_view rest_text,
                               const exclusion_lists& lists, match_options options);

// The number of the first line of the list that matches, 0 when none matches. The caller's
// text is never changed.
int exclusion_match(exclusion_kind kind, std::string_view text, const exclusion_list& list,
                    match_options options);
// Whether a search of the list for the text compares any line (and so shows its indicator).
bool searches_lines(std::string_view text, const exclusion_list& list);
// "TXT Srch ", "CHR Srch ", "FNC Srch ".
const char* search_indicator(exclusion_kind kind);

std::string called_function_name(std::string_view text);
std::string strip_color_codes(std::string_view text);

}  // namespace kaldero
