// One source line through the scanner, the lexer and the candidate filter: each must describe
// the very bytes it was given, and the filter must never let a literal through that a rule keeps.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "common/run_settings.h"
#include "fuzz/fuzz_support.h"
#include "text/c_lexer.h"
#include "convert/exclusion_files.h"
#include "text/candidate_filter.h"
#include "text/line_scanner.h"

namespace kaldero::fuzzing {
namespace {

bool starts_with(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void check_strip_comment(const std::string& line, std::string_view input) {
    const CodeAndComment split = split_comment(line);
    const std::string& code = split.code;
    const std::string& comment = split.comment_text;
    require(strip_comment(line) == code, "strip_comment and split_comment disagree", input);
    require(starts_with(line, code), "code part is not a prefix of the line", input);

    const std::size_t line_marker = line.find("//");
    const std::size_t block_marker = line.find("/*");
    const std::size_t first = std::min(line_marker, block_marker);
    if (first == std::string::npos) {
        require(comment.empty() && code == line, "a line without markers lost bytes", input);
        return;
    }
    require(comment == line.substr(first), "comment part is not the line from its first marker", input);
    const bool cut = first == line_marker || line.find("*/", first + 1) != std::string::npos;
    require(code == (cut ? line.substr(0, first) : line), "code part cut in the wrong place", input);
}

LinePieces check_split(const std::string& text, std::string_view input) {
    LinePieces p = split_at_quotes(text);
    if (text.size() <= 2 || !has(text, "\"")) {
        require(p.before_text.empty() && p.literal_text.empty() && p.rest_text.empty() &&
                    p.literal_body.empty(),
                "pieces left over from a text without a literal", input);
        return p;
    }
    require(p.before_text + p.literal_text + p.rest_text == text, "pieces do not add up to the text", input);
    require(!has(p.before_text, "\""), "a quote in front of the first literal", input);
    require(starts_with(p.literal_text, "\""), "literal does not start at a quote", input);
    const std::size_t quotes = std::count(p.literal_text.begin(), p.literal_text.end(), '"');
    const bool closed = quotes == 2 && p.literal_text.size() >= 2 && p.literal_text.back() == '"';
    require(closed || (quotes == 1 && p.rest_text.empty()), "literal does not end at the next quote", input);
    require(p.literal_body == unquote(p.literal_text), "body is not the literal less its quotes", input);
    return p;
}

// As the lexer reads names: letters, digits, underscores and the dollar sign.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

void check_spans(const std::string& line, std::string_view input) {
    const auto spans = string_literal_spans(line);
    std::size_t last_end = 0;
    for (const literal_span& s : spans) {
        require(s.begin >= last_end && s.begin + 2 <= s.end && s.end <= line.size(), "span out of order or range", input);
        require(line[s.begin] == '"' && line[s.end - 1] == '"', "span not bounded by quotes", input);
        // The name glued in front of the quote, if any: L, u, U and u8 make another kind of literal.
        std::size_t name_start = s.begin;
        while (name_start > 0 && word_char(line[name_start - 1])) --name_start;
        const std::string_view name = std::string_view(line).substr(name_start, s.begin - name_start);
        // Behind a '.' or a sign the name may be the tail of a number (5.U, 1e-L), which no
        // prefix can be; only a name standing on its own is sure to be one.
        const bool maybe_number =
            name_start > 0 && (line[name_start - 1] == '.' || line[name_start - 1] == '+' ||
                               line[name_start - 1] == '-');
        require(maybe_number || (name != "L" && name != "u" && name != "U" && name != "u8"),
                "prefixed literal listed", input);
        // Inside the span every quote is escaped, and the closing one is not.
        std::size_t i = s.begin + 1;
        while (i < s.end - 1) {
            require(line[i] != '"', "unescaped quote inside a span", input);
            require(line[i] != '\n', "span runs over the line end", input);
            i += line[i] == '\\' ? 2 : 1;
        }
        require(i == s.end - 1, "closing quote of a span is escaped", input);
        last_end = s.end;
    }
}

// The fixed rules hold whatever the lists say; the lists can only keep more literals back.
void check_filter(const RunSettings& run_settings, int limit, const std::string& before, const std::string& body, const std::string& rest,
                  std::string_view input) {
    const match_options options{run_settings.ignore_case != 0, run_settings.ignore_colors != 0};
    const int plain = is_candidate(limit, before, body, rest, {}, options).moves;
    const bool kept_by_rule = static_cast<long long>(body.size()) <= limit || has(before, "#include") ||
                              has(before, "#define") || has(before, "set_strings_fn") || has(body, "%") ||
                              has(body, "\\") || has(rest, "get_string");
    require(plain == (kept_by_rule ? 0 : 1), "fixed rules decided wrongly", input);

    static const exclusion_lists lists{read_exclusion_list(platform::host_disk(), "STR_STRS.EXC"), read_exclusion_list(platform::host_disk(), "STR_CHRS.EXC"),
                                       read_exclusion_list(platform::host_disk(), "STR_FUNC.EXC")};
    const int listed = is_candidate(limit, before, body, rest, lists, options).moves;
    require(listed == 0 || listed == 1, "filter result is not 0 or 1", input);
    require(listed <= plain, "an exclusion list let a literal through", input);
    const std::string plain_body = run_settings.ignore_colors ? strip_color_codes(body) : body;
    if (plain_body == "Sysop" || has(plain_body, "~~"))
        require(listed == 0, "a listed text was let through", input);
}

}  // namespace
}  // namespace kaldero::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace kaldero::fuzzing;
    enter_work_directory();
    write_file("STR_STRS.EXC", "ANSI\r\nSysop\r\n");
    write_file("STR_CHRS.EXC", "~~\r\n");
    write_file("STR_FUNC.EXC", "sysoplog\r\nstrcpy\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaldero;
    using namespace kaldero::fuzzing;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider provider(data, size);
    const int limit = provider.ConsumeIntegralInRange<int>(-2, 12);
    const std::uint8_t flags = provider.ConsumeIntegral<std::uint8_t>();
    // One physical line, as the pass reads it: nothing behind its line end.
    std::string line = provider.ConsumeRemainingBytesAsString();
    if (std::size_t eol = line.find('\n'); eol != std::string::npos) line.resize(eol + 1);

    RunSettings run_settings;
    run_settings.ignore_case = flags & 1;
    run_settings.ignore_colors = (flags >> 1) & 1;

    check_strip_comment(line, input);
    const std::string code = strip_comment(line);
    check_spans(line, input);

    // The conversion pass walks the code part literal by literal, each time on what lies
    // behind the last one.
    std::string to_scan = code;
    for (int guard = 0; guard < 1000 && to_scan.size() > 2; ++guard) {
        const LinePieces pieces = check_split(to_scan, input);
        if (pieces.literal_text.empty()) break;
        const std::string& before = pieces.before_text;
        const std::string& body = pieces.literal_body;
        const std::string& rest = pieces.rest_text;
        check_filter(run_settings, limit, before, body, rest, input);
        require(rest.size() < to_scan.size(), "the walk over the literals makes no progress", input);
        to_scan = rest;
    }
    return 0;
}
