#include "text/candidate_filter.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/run_settings.h"
#include "platform/text_files.h"
#include "screen/status_screen.h"

namespace kaldero {

namespace {

constexpr const char* indicator_texts[3] = {"TXT Srch ", "CHR Srch ", "FNC Srch "};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

// Line number (from 1) of the first line equal to a text, for the lists compared whole.
using first_line_index = std::unordered_map<std::string, int>;

struct exclusion_list {
    std::vector<std::string> entries;       // each line without its line end
    std::vector<std::string> plain_entries; // the same without colour codes
    // Built on first use: [without colour codes][case folded]. A search compares each literal
    // with every line, so the whole-line comparisons are looked up instead of walked.
    first_line_index whole[2][2];
    bool whole_built[2][2] = {};

    const first_line_index& whole_index(bool plain, bool fold_case) {
        first_line_index& index = whole[plain][fold_case];
        if (!whole_built[plain][fold_case]) {
            const auto& lines = plain ? plain_entries : entries;
            for (std::size_t i = 0; i < lines.size(); ++i)
                index.emplace(fold_case ? folded(lines[i]) : lines[i], static_cast<int>(i) + 1);
            whole_built[plain][fold_case] = true;
        }
        return index;
    }
};

// The lists do not change during a run, so each is read once, on its first search. A list that
// could not be opened is remembered as one without lines.
std::map<std::string, exclusion_list, std::less<>> loaded_lists;

exclusion_list read_list(const char* list_file, bool* read_whole = nullptr) {
    exclusion_list list;
    auto reader = platform::text_reader::open(list_file);
    if (read_whole != nullptr) *read_whole = reader != nullptr;
    if (!reader) return list;
    std::string entry;
    while (reader->read_whole_line(entry)) {
        list.plain_entries.push_back(strip_color_codes(entry));
        list.entries.push_back(entry);
    }
    reader->close();
    if (read_whole != nullptr && reader->failed()) *read_whole = false;
    return list;
}

exclusion_list& list_for(const char* list_file) {
    auto found = loaded_lists.find(std::string_view(list_file));
    if (found == loaded_lists.end()) found = loaded_lists.emplace(list_file, read_list(list_file)).first;
    return found->second;
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool entry_matches(exclusion_kind kind, std::string_view entry, std::string_view compared) {
    switch (kind) {
        case exclusion_kind::whole_text:
            return run_settings.ignore_case ? equal_folded(entry, compared) : entry == compared;
        case exclusion_kind::part_of_text: return compared.find(entry) != std::string_view::npos;
        default: return entry == compared;
    }
}

}  // namespace

int is_candidate(int size_limit, std::string_view before_text, std::string_view literal_body,
                 std::string_view rest_text) {
    if (static_cast<long long>(literal_body.size()) <= size_limit) return 0;
    if (before_text.find("#include") != std::string_view::npos) return 0;
    if (before_text.find("#define") != std::string_view::npos) return 0;
    if (before_text.find("set_strings_fn") != std::string_view::npos) return 0;
    if (literal_body.find('%') != std::string_view::npos) return 0;
    if (literal_body.find('\\') != std::string_view::npos) return 0;
    if (rest_text.find("get_string") != std::string_view::npos) return 0;
    if (run_settings.have_strs_exc && exclusion_match(exclusion_kind::whole_text, literal_body, "STR_STRS.EXC") != 0) return 0;
    if (run_settings.have_chrs_exc && exclusion_match(exclusion_kind::part_of_text, literal_body, "STR_CHRS.EXC") != 0) return 0;
    if (run_settings.have_func_exc && exclusion_match(exclusion_kind::called_function, before_text, "STR_FUNC.EXC") != 0) return 0;
    return 1;
}

int exclusion_match(exclusion_kind kind, std::string_view text, const char* list_file) {
    if (text.empty()) return 0;
    exclusion_list& list = list_for(list_file);
    if (list.entries.empty()) return 0;

    // Colour codes leave only the compared copies; the caller's text goes on unchanged.
    std::string plain;
    std::string_view looked_up = text;
    if (run_settings.ignore_colors) {
        plain = strip_color_codes(text);
        looked_up = plain;
    }
    std::string function_name;
    if (kind == exclusion_kind::called_function) {
        function_name = called_function_name(looked_up);
        looked_up = function_name;
    }
    const auto& entries = run_settings.ignore_colors ? list.plain_entries : list.entries;

    // Shown for the whole search rather than for each line: the screen ends the same, and the
    // search no longer costs two screen writes per list line.
    status_show_search(indicator_texts[static_cast<int>(kind)]);
    int result = 0;
    if (kind == exclusion_kind::part_of_text) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entry_matches(kind, entries[i], looked_up)) {
                result = static_cast<int>(i) + 1;
                break;
            }
        }
    } else {
        // Lists 0 and 2 compare whole lines (list 0 ignoring case under /U): the first equal line.
        const bool fold_case = kind == exclusion_kind::whole_text && run_settings.ignore_case;
        const first_line_index& index = list.whole_index(run_settings.ignore_colors != 0, fold_case);
        const auto found = fold_case ? index.find(folded(looked_up)) : index.find(std::string(looked_up));
        if (found != index.end()) result = found->second;
    }
    status_erase_search();
    return result;
}

std::string called_function_name(std::string_view text) {
    std::size_t paren = text.rfind('(');
    if (paren == std::string_view::npos) return {};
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

bool load_exclusion_list(const char* list_file) {
    bool read_whole = false;
    exclusion_list list = read_list(list_file, &read_whole);
    loaded_lists.insert_or_assign(list_file, std::move(list));
    return read_whole;
}

void reset_exclusion_lists() { loaded_lists.clear(); }

}  // namespace kaldero
