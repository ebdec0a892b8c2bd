// A small C file through the whole conversion pass. Whatever the bytes, the pass must succeed,
// keep the old file as the backup, and write a file that differs from the old one only where a
// whole literal became a call naming the record that holds its text; no record that held a text
// may change.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "driver/run_value.h"
#include "driver/run_end.h"
#include "fuzz/fuzz_support.h"
#include "strfile/strfile.h"
#include "text/c_lexer.h"
#include "text/candidate_filter.h"
#include "text/line_scanner.h"

namespace kaldero::fuzzing {
namespace {

// The bytes stand in a function body, where literals may move.
const std::string first_line = "/* fuzz */\r\nvoid f(void) {\r\n";
// The harness spells the path with a slash; the pass is handed the same file in its DOS spelling,
// SRC\T.C.
const char* const source_name = "SRC/T.C";

// Builds a string file of six records, of which 2 and 5 are empty so that the pass has places to
// fill. A length of 161 has no header; any other is announced by two FF bytes and one length byte,
// so 100 gives 3 + 6 * 100 = 603 bytes.
std::string strfile_image(int record_length) {
    const std::vector<std::string> texts = {"Hello there", "", "Press any key", "Record 4", "",
                                           "Your real name: "};
    std::string bytes;
    std::size_t length = 161;
    if (record_length != 161) {
        bytes = std::string("\xFF\xFF", 2) + static_cast<char>(record_length);
        length = static_cast<std::size_t>(record_length);
    }
    for (const std::string& text : texts) {
        // One byte is kept for the closing NUL: at length 12 "Press any key" is stored as "Press
        // any k".
        std::string record = text.substr(0, length - 1);
        record.resize(length, '\0');
        bytes += record;
    }
    return bytes;
}

// Undoes strfile_image and must get the same record length. Record number m lands at index m - 1,
// its NUL padding is cut off, and an incomplete record at the end is left out.
std::vector<std::string> records_of(const std::string& bytes, int record_length) {
    const std::size_t header = record_length == 161 ? 0 : 3;
    std::vector<std::string> records;
    for (std::size_t at = header; at + record_length <= bytes.size(); at += record_length) {
        std::string record = bytes.substr(at, record_length);
        records.push_back(record.substr(0, record.find('\0')));
    }
    return records;
}

// DOS text mode as the pass reads a file: the bytes up to a Ctrl-Z, CR LF as one line end.
std::string as_read(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays in the text as a character.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

// Lines with their '\n' (the last may lack it).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line end stays with its line, so the lengths of the lines add up to offsets into the
        // whole text. The caller relies on this to place the literal spans.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Two texts count as the same when their forms from here are equal. Both the record and the
// literal must go through it, or a match allowed by the ignore settings would be taken for an
// error.
std::string compared_form(const RunSettings& run_settings, std::string text) {
    if (run_settings.ignore_colors) text = strip_color_codes(text);
    if (run_settings.ignore_case)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The size limit is the longest text that must stay in the source; the record length includes the
// closing NUL.
struct pass_setup {
    int size_limit;
    int record_length;
};

// Walks the old and the new line side by side; returns the number of literals replaced.
int check_line(const RunSettings& run_settings, const std::string& old_line, const std::string& new_line, const pass_setup& setup,
               const std::vector<literal_span>& spans, const std::vector<std::string>& records,
               std::string_view input) {
    // The 4 is the string file number the harness puts in the settings; the two must change
    // together.
    const std::string call = "get_stringx(4,";
    int replaced = 0;
    std::size_t i = 0, k = 0;
    while (i < old_line.size() || k < new_line.size()) {
        // Equal characters advance both sides. A call begins with g where the old line has a
        // quote, so the walk stops exactly at the start of a replacement: p("Hello there") against
        // p(get_stringx(4,1)) parts at offset 2.
        if (i < old_line.size() && k < new_line.size() && old_line[i] == new_line[k]) {
            ++i;
            ++k;
            continue;
        }
        require(i < old_line.size() && old_line[i] == '"' && new_line.compare(k, call.size(), call) == 0,
                "line changed outside a literal", input);
        // Taking the next quote as the end is enough, because a body with a backslash, and so one
        // with an escaped quote, is refused below.
        const std::size_t close = old_line.find('"', i + 1);
        require(close != std::string::npos, "an unclosed literal was replaced", input);
        // Spans are half open and include both quotes, hence close + 1. This catches quotes that
        // belong to a comment or to the middle of another literal.
        bool whole = false;
        for (const literal_span& s : spans) whole = whole || (s.begin == i && s.end == close + 1);
        require(whole, "a piece that is not a whole literal was replaced", input);

        std::size_t end = k + call.size();
        int m = 0;
        // The bound on m keeps the number from overflowing: it reaches 999999 at most, and a digit
        // left over then fails the test for the closing bracket.
        while (end < new_line.size() && std::isdigit(static_cast<unsigned char>(new_line[end])) && m < 100000)
            m = m * 10 + (new_line[end++] - '0');
        require(end < new_line.size() && new_line[end] == ')', "malformed get_stringx call", input);

        const std::string body = old_line.substr(i + 1, close - i - 1);
        // The body is measured without its quotes and the comparison is strict: with a limit of 5,
        // a text of five characters must stay and one of six may move.
        require(static_cast<long long>(body.size()) > setup.size_limit, "a literal within the size limit moved", input);
        require(body.find('%') == std::string::npos && body.find('\\') == std::string::npos,
                "a format or escape text moved", input);
        // A record can hold only its length less one, so for records of 12 bytes just the first 11
        // characters of the literal are compared.
        std::string held = body.substr(0, static_cast<std::size_t>(setup.record_length - 1));
        // Records are numbered from 1. The range is tested first, since the number comes from the
        // written file and is used as an index.
        require(m >= 1 && m <= static_cast<int>(records.size()) &&
                    compared_form(run_settings, records[m - 1]) == compared_form(run_settings, held),
                "get_stringx names a record without the literal's text", input);
        ++replaced;
        // Both sides go on behind the replacement, the old one after the closing quote and the new
        // one after the bracket.
        i = close + 1;
        k = end + 1;
    }
    return replaced;
}

}  // namespace
}  // namespace kaldero::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kaldero::fuzzing::enter_work_directory();
    return 0;
}

// Sets up a string file and a source from the input, runs one pass, then checks the outcome from
// the outside in: result and work file, string file records, backup, and at last the source line
// by line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaldero;
    using namespace kaldero::fuzzing;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The provider takes numbers from the end of the data and the remaining string from its front,
    // so the C text stands at the start of an input. Changing the order of these calls changes
    // what saved inputs mean.
    FuzzedDataProvider provider(data, size);
    // The lengths cover the form without a header, the form with one, and records short enough to
    // cut ordinary texts.
    static const int record_lengths[] = {161, 100, 12};
    const pass_setup setup{provider.ConsumeIntegralInRange<int>(1, 8),
                           record_lengths[provider.ConsumeIntegralInRange<int>(0, 2)]};
    const std::uint8_t flags = provider.ConsumeIntegral<std::uint8_t>();
    const std::string body = provider.ConsumeRemainingBytesAsString();

    start_input();
    // A fresh value for every input starts the counters at their initial state; they are compared
    // with this one pass further down.
    run_value value;
    RunSettings& run_settings = value.settings;
    run_settings.strfile_number = 4;
    run_settings.ignore_case = flags & 1;
    run_settings.ignore_colors = (flags >> 1) & 1;
    // Files left by the input before would make the checks for a backup or a work file speak about
    // the wrong run.
    for (const char* name : {"SRC/T.ORG", "SRC/T.TMP", "KALDERO.LOG"}) remove_file(name);
    const std::string strfile_before = strfile_image(setup.record_length);
    write_file("MODS.STR", strfile_before);
    const std::string source = first_line + body;
    write_file(source_name, source);
    require(strfile_open(value.strfiles, 4, nullptr, "MODS.STR", 1) == 0, "string file did not open", input);

    const int result = convert_file(value.pass, setup.size_limit, "SRC\\T.C").exit_code();
    require(result == 0, "the pass failed with " + std::to_string(result), input);
    require(!file_exists("SRC/T.TMP"), "work file left behind", input);

    // The string file is closed before its bytes are read back, so that the comparison sees what
    // the pass wrote.
    strfile_close(value.strfiles, value.strfiles.slots[4]);
    const std::string strfile_after = read_file("MODS.STR");
    const auto old_records = records_of(strfile_before, setup.record_length);
    const auto records = records_of(strfile_after, setup.record_length);
    // With 161-byte records these three bytes are no header but the start of record 1, which holds
    // a text and must not change either.
    require(strfile_after.compare(0, 3, strfile_before, 0, 3) == 0, "string file header changed", input);
    // Only the records that were empty may differ, and new ones may follow the old six.
    for (std::size_t m = 0; m < old_records.size(); ++m)
        require(old_records[m].empty() || (m < records.size() && records[m] == old_records[m]),
                "record " + std::to_string(m + 1) + " that held a text changed", input);

    const RunCounts& rs = value.counts;
    const int moved = rs.dup_count + rs.filled_count + rs.added_count;
    const std::string written = read_file(source_name);
    // With nothing moved the source must be the same byte for byte, without even the header line,
    // and no backup may appear.
    if (moved == 0) {
        require(written == source, "a file where nothing moved was changed", input);
        require(!file_exists("SRC/T.ORG"), "backup of an unchanged file", input);
        return 0;
    }
    require(read_file("SRC/T.ORG") == source, "backup is not the old file", input);

    // Both sides are compared as text mode reads them, so a line end written as CR LF in place of
    // LF is no difference, and bytes after a Ctrl-Z are not looked at.
    auto old_lines = lines_of(as_read(source));
    auto new_lines = lines_of(as_read(written));
    require(!new_lines.empty() && new_lines[0].rfind("/*** Compiled by KALDERO v", 0) == 0,
            "no header line", input);
    // Without the added header line, old and new lines pair up by index.
    new_lines.erase(new_lines.begin());
    require(new_lines.size() == old_lines.size(), "line count changed", input);
    // The literals of the whole file, as a compiler reads it, by line and with offsets into it.
    const std::vector<literal_span> file_spans = string_literal_spans(as_read(source));
    int replaced = 0;
    std::size_t line_start = 0;
    for (std::size_t n = 0; n < old_lines.size(); ++n) {
        const std::string& old_line = old_lines[n];
        std::vector<literal_span> spans;
        // Spans are moved to offsets within the line. A literal that runs over a line end fits in
        // no line, so replacing it fails the whole-literal check.
        for (const literal_span& s : file_spans)
            if (s.begin >= line_start && s.end <= line_start + old_line.size())
                spans.push_back({s.begin - line_start, s.end - line_start});
        // The first line is 11 characters with its line end and the second 15, so the fuzzed text
        // starts at offset 26.
        line_start += old_line.size();
        // Lines the scanner cannot hold and lines with a NUL byte go out as they came in.
        if (old_line.size() > scanner_line_limit || old_line.find('\0') != std::string::npos)
            require(new_lines[n] == old_line, "a verbatim line changed", input);
        replaced += check_line(value.settings, old_line, new_lines[n], setup, spans, records, input);
    }
    // Ties the pass's own counters to the file: a literal counted but not replaced, or replaced
    // but not counted, shows up here.
    require(replaced == moved, "the counters disagree with the calls written", input);
    return 0;
}
