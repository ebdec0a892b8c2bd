// Which literals may leave the source: fixed rules and the three exclusion lists.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// 1 when the literal moves to the string file, 0 when it stays.
int is_candidate(int size_limit, std::string_view before_text, std::string_view literal_body,
                 std::string_view rest_text);
// How an exclusion list is matched against a literal.
enum class exclusion_kind {
    whole_text,       // STR_STRS.EXC: a line equal to the text (ignoring case under /U)
    part_of_text,     // STR_CHRS.EXC: a line found anywhere in the text
    called_function,  // STR_FUNC.EXC: a line equal to the name of the function called
};

// The number of the first line of list_file that matches, 0 when none matches. The caller's
// text is never changed.
int exclusion_match(exclusion_kind kind, std::string_view text, const char* list_file);
std::string called_function_name(std::string_view text);
std::string strip_color_codes(std::string_view text);

// Reads an exclusion list now, for the rest of the run. False when it could not be opened or
// read to its end: moving the literals it lists would be wrong, so the run must not go on.
bool load_exclusion_list(const char* list_file);
// Forgets the exclusion lists read so far (they are read once per run).
void reset_exclusion_lists();

}  // namespace kaldero
