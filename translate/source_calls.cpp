#include "translate/source_calls.h"

#include "common/dos_text.h"
#include "common/pick_list.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/text_files.h"
#include "text/c_lexer.h"

namespace kaldero {

namespace {

bool is_punct(const c_token& t, const char* p) { return t.kind == token_kind::punct && t.spelling == p; }

// The file's text as DOS text mode reads it, its lines joined by '\n'; nothing when it is there
// but cannot be read, an empty text (and *absent) when it is not there.
std::optional<std::string> read_source(const std::string& path, bool& absent) {
    absent = false;
    auto in = platform::text_reader::open(path);
    if (!in) {
        absent = !platform::file_exists(path);
        if (absent) return std::string();
        return std::nullopt;
    }
    std::string text, line;
    while (in->read_whole_line(line)) {
        text += line;
        text += '\n';
    }
    const bool failed = in->failed();
    in->close();
    if (failed) return std::nullopt;
    return text;
}

}  // namespace

std::vector<stringx_call> find_stringx_calls(std::string_view text, int strfile_number) {
    const std::vector<c_token> tokens = lex_c_text(text);
    std::vector<stringx_call> calls;
    // The name in front of each open parenthesis (empty where none stands there).
    std::vector<std::string> open_calls;
    int line = 1;
    std::size_t counted_to = 0;
    auto number_at = [&](const c_token& t) { return read_switch_number(text.substr(t.begin, t.end - t.begin)); };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const c_token& t = tokens[i];
        if (t.kind == token_kind::punct) {
            if (t.spelling == "(") {
                const bool named = i > 0 && tokens[i - 1].kind == token_kind::identifier &&
                                   !is_c_keyword(tokens[i - 1].spelling);
                open_calls.push_back(named ? tokens[i - 1].spelling : std::string());
            } else if (t.spelling == ")") {
                if (!open_calls.empty()) open_calls.pop_back();
            } else if (t.spelling == ";" || t.spelling == "{" || t.spelling == "}") {
                open_calls.clear();
            }
            continue;
        }
        if (t.kind != token_kind::identifier || t.spelling != "get_stringx" || i + 5 >= tokens.size()) continue;
        if (!is_punct(tokens[i + 1], "(") || tokens[i + 2].kind != token_kind::number || !is_punct(tokens[i + 3], ",") ||
            tokens[i + 4].kind != token_kind::number || !is_punct(tokens[i + 5], ")"))
            continue;
        if (number_at(tokens[i + 2]) != strfile_number) continue;
        for (; counted_to < t.begin; ++counted_to)
            if (text[counted_to] == '\n') ++line;
        calls.push_back({line, number_at(tokens[i + 4]), open_calls.empty() ? std::string() : open_calls.back()});
    }
    return calls;
}

step_result gather_record_uses(message_log& messages, const RunSettings& run_settings, record_uses& uses) {
    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    auto list = platform::text_reader::open(pick_list_name);
    if (!list) {
        const std::string reason = platform::last_error_text();
        log_message(messages, 4, 2, "ERROR! Could not open %s file: %s.", pick_list_name, reason.c_str());
        return step_failed;
    }
    std::string name;
    while (list->read_whole_line(name)) {
        if (step_result r = interruption_point(); !r.went_through()) return r;
        const std::string path = run_settings.source_dir + to_upper_ascii(name);
        if (reported_not_regular(messages, path)) return step_failed;
        bool absent = false;
        std::optional<std::string> text = read_source(path, absent);
        if (!text) {
            log_message(messages, 4, 2, "ERROR! Could not read %s file.", path.c_str());
            return step_failed;
        }
        for (stringx_call& call : find_stringx_calls(*text, run_settings.strfile_number))
            uses[call.record].push_back({name, call.line, std::move(call.function)});
    }
    const bool failed = list->failed();
    list->close();
    if (failed) {
        log_message(messages, 4, 2, "ERROR! Could not read %s file.", pick_list_name);
        return step_failed;
    }
    return step_result::done();
}

}  // namespace kaldero
