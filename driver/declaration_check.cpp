#include "driver/declaration_check.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "platform/directory_names.h"
#include "platform/files.h"
#include "common/text_files.h"
#include "text/c_lexer.h"

namespace kaldero {

namespace {

constexpr std::string_view reader_name = "get_stringx";
// A text longer than this is not read: it may hold the declaration, and nothing is said.
constexpr std::size_t text_limit = 64 * 1024 * 1024;

bool is_c_or_h(const std::string& name) {
    const std::string upper = to_upper_ascii(name);
    return upper.size() > 2 && (upper.ends_with(".C") || upper.ends_with(".H"));
}

// Whether some `name (` in the text is followed by anything but a number: a parameter list
// never starts with one, so a text of calls such as get_stringx(4,12) alone declares nothing
// and needs no lexing.
bool may_declare(std::string_view text, std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t k = at + name.size();
        while (k < text.size() && blank(text[k])) ++k;
        if (k >= text.size() || text[k] != '(') continue;
        ++k;
        while (k < text.size() && blank(text[k])) ++k;
        if (k >= text.size() || text[k] < '0' || text[k] > '9') return true;
    }
    return false;
}

}  // namespace

bool declares_function(std::string_view text, std::string_view name) {
    if (!may_declare(text, name)) return false;
    const std::vector<c_token> tokens = lex_c_text(text);
    int depth = 0;
    const c_token* previous_name = nullptr;
    for (const c_token& t : tokens) {
        if (t.directive != 0) continue;
        if (t.kind == token_kind::punct && t.spelling == "(" && previous_name != nullptr && depth == 0) return true;
        previous_name = nullptr;
        if (t.kind == token_kind::identifier && t.spelling == name) previous_name = &t;
        if (t.kind != token_kind::punct) continue;
        if (t.spelling == "{") ++depth;
        if (t.spelling == "}" && depth > 0) --depth;
    }
    return false;
}

void check_get_stringx_declared(message_log& messages, const RunSettings& run_settings) {
    const std::string& directory = run_settings.source_dir;
    const std::optional<std::vector<std::string>> names = messages.disk->regular_file_names(directory);
    // A directory that cannot be listed, or a file that cannot be read, may hold the declaration:
    // then nothing is said.
    if (!names) return;
    // Headers first: that is where a declaration that every file sees stands.
    std::vector<std::string> sources;
    for (const std::string& name : *names)
        if (is_c_or_h(name)) sources.push_back(name);
    std::stable_partition(sources.begin(), sources.end(),
                          [](const std::string& name) { return name.back() == 'H' || name.back() == 'h'; });
    // Read and judged on helper threads: the first file found that declares the reader (or
    // cannot be read) ends the search, and the files not yet read are left unread.
    std::vector<std::string> paths;
    paths.reserve(sources.size());
    for (const std::string& name : sources) paths.push_back(directory + name);
    std::atomic<bool> may_hold{false};
    read_whole_texts_with(*messages.disk, paths, text_limit,
                                    [&](std::size_t, std::optional<std::string>& text) {
                                        if (text && !declares_function(*text, reader_name)) return true;
                                        may_hold = true;
                                        return false;
                                    });
    if (may_hold) return;
    const std::string shown = directory.empty() ? platform::working_directory() : directory;
    log_note(messages,
             "No declaration of get_stringx found in %s; declare char *get_stringx(int,int); in a header "
             "every converted file includes.",
             shown.c_str());
}

}  // namespace kaldero
