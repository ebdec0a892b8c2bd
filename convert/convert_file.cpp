#include "convert/convert_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "convert/c_lexer.h"
#include "convert/candidate_filter.h"
#include "convert/line_scanner.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "driver/dos_text.h"
#include "driver/run_end.h"
#include "driver/run_settings.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/text_files.h"
#include "report/report.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"

namespace kaldero {

namespace {

// Lines are read as the scanner's callers always read them: 254 characters at most, so a
// longer line arrives in pieces.
constexpr std::size_t read_limit = 254;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

struct line_survey {
    int lines = 0;
    platform::line_end eol = platform::line_end::crlf;
    bool complete = false;  // the file opened and was read to its end
};

// Counts the lines (pieces) of a text file and notes the line end of its first line, which the
// rewritten file keeps.
line_survey survey_lines(std::string_view path, bool* opened) {
    line_survey survey;
    auto reader = platform::text_reader::open(path);
    *opened = reader != nullptr;
    if (!reader) return survey;
    std::string line;
    while (reader->read_line(line, read_limit)) {
        ++survey.lines;
        if (survey.lines == 1) survey.eol = reader->first_line_end();
    }
    reader->close();
    survey.complete = !reader->failed();
    return survey;
}

line_survey survey_or_log(std::string_view path) {
    bool opened = false;
    line_survey survey = survey_lines(path, &opened);
    if (!opened)
        log_message(4, 2, "ERROR! Could not open %s file.", std::string(path).c_str());
    else if (!survey.complete)
        log_message(4, 2, "ERROR! Could not read %s file.", std::string(path).c_str());
    return survey;
}

bool is_whole_literal(const std::vector<literal_span>& spans, std::size_t begin, std::size_t end) {
    return std::find(spans.begin(), spans.end(), literal_span{begin, end}) != spans.end();
}

// The code part of a line with every literal that moves turned into its get_stringx call.
// Only pieces that are whole literals of the line, as a compiler reads it, are judged; at the
// first piece that is not one (an escaped quote, a quote in a character constant, a comment
// marker inside a literal) the rest of the code stays exactly as it is. False when a record
// could not be written.
bool convert_code(int size_limit, std::string_view line, std::string_view code,
                  std::string& converted) {
    const std::vector<literal_span> spans = string_literal_spans(line);
    converted.clear();
    int moved = 0;
    std::string to_scan(code);
    std::size_t offset = 0;  // where to_scan starts in the line: the code part is its prefix
    while (true) {
        if (to_scan.size() <= 2) {
            converted += to_scan;
            break;
        }
        split_at_quotes(to_scan);
        // The pieces stay as they are until the next split: nothing below takes a line apart.
        const std::string& before = line_pieces.before_text;
        const std::string& literal = line_pieces.literal_text;
        const std::string& rest = line_pieces.rest_text;
        const std::string& body = line_pieces.literal_body;
        const std::size_t begin = offset + before.size();
        if (literal.empty() || !is_whole_literal(spans, begin, begin + literal.size())) {
            converted += to_scan;
            break;
        }
        if (is_candidate(size_limit, before, body, rest) == 1) {
            ++moved;
            if (moved >= 2) status_show_concat(moved);
            const int record = store_literal(body);
            if (record == 0) return false;
            converted += before;
            converted += "get_stringx(" + std::to_string(run_settings.strfile_number) + "," +
                         std::to_string(record) + ")";
        } else {
            converted += before;
            converted += literal;
        }
        to_scan = rest;
        offset = begin + literal.size();
        status_erase_concat();
        if (!contains(rest, "\"")) {
            converted += rest;
            break;
        }
    }
    return true;
}

// The work file of one pass; deleted unless it has taken the source's place.
class work_file {
public:
    work_file(std::string name, std::unique_ptr<platform::text_writer> writer)
        : name_(std::move(name)), writer_(std::move(writer)) {}
    // A pass broken off by an exception leaves no work file behind.
    ~work_file() {
        if (closed_) return;
        try {
            discard();
        } catch (...) {
        }
    }
    work_file(const work_file&) = delete;
    work_file& operator=(const work_file&) = delete;
    const std::string& name() const { return name_; }
    bool write(std::string_view text) { return writer_->write(text); }
    // To the disk before it replaces anything, so that a crash leaves the old file or the new.
    bool finish() {
        const bool flushed = writer_->flush(true);
        closed_ = true;
        return writer_->close() && flushed;
    }
    // Every byte handed to the file, which stays open for a later flush.
    bool write_out() { return writer_->flush(false); }
    std::unique_ptr<platform::text_writer> release() {
        closed_ = true;
        return std::move(writer_);
    }
    void discard() {
        if (!closed_) writer_->close();
        closed_ = true;
        platform::remove_file(name_);
    }

private:
    std::string name_;
    std::unique_ptr<platform::text_writer> writer_;
    bool closed_ = false;
};

int fail_writing(work_file& work, const std::string& name) {
    log_message(4, 2, "ERROR! Could not write %s file.", name.c_str());
    work.discard();
    return 2;
}

void log_summary() {
    const RunSettings& rs = run_settings;
    log_message(14, 2, "Total items detected: %d", rs.dup_count + rs.added_count + rs.filled_count);
    if (rs.dup_count != 0) log_message(14, 2, "Duplicate items detected: %d", rs.dup_count);
    if (rs.filled_count != 0)
        log_message(14, 2, "Blank positions (now filled) in %s: %d", rs.strfile_name.c_str(),
                    rs.filled_count);
    if (rs.added_count != 0) {
        const int last = strfile_count(rs.strfile_number);
        const std::string range =
            rs.added_count == 1 ? " " : " " + std::to_string(last - rs.added_count + 1) + " thru ";
        log_message(14, 2, "  > NEW %s %s%s%d written.", rs.strfile_name.c_str(),
                    rs.added_count == 1 ? "line" : "lines", range.c_str(), last);
    }
}

// The complete converted file goes to take the source's place: flushed to disk here, or, when
// files are replaced in groups, handed over open to be flushed with its group.
int replace_source(work_file& work, const std::string& source) {
    if (replacing_in_groups()) {
        if (!work.write_out()) return fail_writing(work, work.name());
        return replace_source_file(work.name(), source, work.release());
    }
    if (!work.finish()) return fail_writing(work, work.name());
    return replace_source_file(work.name(), source);
}

}  // namespace

int count_lines(std::string_view path) { return survey_or_log(path).lines; }

std::string display_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\:/");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    std::string shown;
    for (char c : name)
        if (c != ' ') shown += c;
    return to_upper_ascii(shown);
}

int convert_file(int size_limit, std::string path) {
    RunSettings& rs = run_settings;
    rs.dup_count = 0;
    rs.filled_count = 0;
    rs.added_count = 0;
    // A file named twice in a batch is read again only once its first conversion is in place.
    if (settle_replacement_of(path) != 0) return 2;
    const line_survey survey = survey_or_log(path);
    rs.file_lines = survey.lines;

    auto source = platform::text_reader::open(path);
    if (!source) {
        log_message(4, 2, "ERROR! Could not open %s file.", path.c_str());
        return 2;
    }
    // The count and the line end to keep come from the survey; one that failed (and said so)
    // fails the pass, even when the file opens now.
    if (!survey.complete) {
        source->close();
        return 2;
    }
    if (rs.report_mode) {
        source->close();
        return report_file(path);
    }

    path = to_upper_ascii(path);
    const std::string work_name = sibling_name(path, ".TMP");
    auto writer = platform::text_writer::open(work_name, platform::open_mode::create, survey.eol);
    if (!writer) {
        log_message(4, 2, "ERROR! Could not open %s file.", work_name.c_str());
        return 2;
    }
    work_file work(work_name, std::move(writer));
    // The string file stays open for the pass, however it ends.
    struct strfile_held {
        int slot;
        explicit strfile_held(int n) : slot(n) { strfile_hold(n); }
        ~strfile_held() { strfile_release(slot); }
    } held(rs.strfile_number);

    const std::string name = display_name(path);
    status_show_file_name(name);
    log_message(14, 2, "Processing %s.", name.c_str());

    int comment_depth = 0;
    bool inside_long_line = false;  // the last piece read ended without a line end
    std::string line;
    std::string converted;
    for (int line_number = 1;; ++line_number) {
        if (int signal_number = platform::pending_signal(); signal_number != 0) {
            source->close();
            work.discard();
            finish_interrupted_run(signal_number);
        }
        if (!source->read_line(line, read_limit)) break;
        status_show_detecting();
        status_show_line_counter(line_number, rs.file_lines);

        // Lines the scanner cannot hold, and lines with a NUL byte, go out exactly as read.
        const bool continued = inside_long_line;
        inside_long_line = line.empty() || line.back() != '\n';
        const bool verbatim =
            continued || line.size() > scanner_line_limit || contains(line, std::string_view("\0", 1));

        if (contains(line, "/*")) ++comment_depth;
        if (contains(line, "*/")) --comment_depth;

        if (line_number == 1) {
            const std::string header = "/*** Compiled by KALDERO v" + std::string(program_version) +
                                       " on " + date_string() + " " + clock_strings() + " ***/\n";
            if (!verbatim && contains(line, "KALDERO"))
                line = header;
            else if (!work.write(header))
                return fail_writing(work, work.name());
        }

        status_show_comments(comment_depth != 0);
        if (comment_depth == 0 && !verbatim) {
            const std::string code = strip_comment(line);
            const bool block_left_open =
                code.size() == line.size() && !line_pieces.comment_text.empty();
            if (!block_left_open && contains(code, "\"")) {
                status_show_checking();
                if (!convert_code(size_limit, line, code, converted)) {
                    source->close();
                    work.discard();
                    return 2;
                }
                line = converted + line.substr(code.size());
            }
        }
        line_pieces.comment_text.clear();
        if (!work.write(line)) return fail_writing(work, work.name());
    }
    if (source->failed()) {
        // Half a file must never replace the whole one.
        log_message(4, 2, "ERROR! Could not read %s file.", path.c_str());
        work.discard();
        return 2;
    }
    source->close();

    log_summary();
    if (rs.dup_count + rs.filled_count + rs.added_count >= 1) {
        if (replace_source(work, path) != 0) return 2;
    } else {
        work.discard();
    }
    log_message(14, 2, "Finished processing %s.", name.c_str());
    log_message(14, 2, "--------------------------------------------------------------------------");
    status_restore_after_file();
    return 0;
}

}  // namespace kaldero
