#include "convert/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "common/clock_text.h"
#include "common/run_settings.h"
#include "convert/prescan.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/text_files.h"
#include "preview/preview.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"
#include "text/line_scanner.h"
#include "text/literal_context.h"

namespace kaldero {

namespace {

// Lines are read as the scanner's callers always read them: 254 characters at most, so a
// longer line arrives in pieces.
constexpr std::size_t read_limit = 254;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The header of an earlier conversion: a line that is one comment holding "KALDERO", blanks
// and tabs around it allowed. A first line with code in it is kept, whatever it holds.
bool is_earlier_header(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t\n");
    if (first == std::string_view::npos || last < first + 3) return false;
    const std::string_view comment = line.substr(first, last + 1 - first);
    return comment.starts_with("/*") && comment.find("*/", 2) == comment.size() - 2 &&
           contains(comment, "KALDERO");
}

struct line_survey {
    int lines = 0;
    platform::line_end eol = platform::line_end::crlf;
    bool complete = false;  // the file opened and was read to its end
    bool header_first = false;  // the first line is the header of an earlier conversion
};

// Counts the lines (pieces) of a text file, notes the line end of its first line, which the
// rewritten file keeps, and whether that line, taken whole, is an earlier header.
line_survey survey_lines(std::string_view path, bool* opened) {
    line_survey survey;
    auto reader = platform::text_reader::open(path);
    *opened = reader != nullptr;
    if (!reader) return survey;
    std::string first_line;
    // A long file must not hold up a signal: the caller stops at it. The pieces of the first
    // line are kept; the others are only counted.
    while (platform::pending_signal() == 0 && reader->append_line(first_line, read_limit)) {
        ++survey.lines;
        if (first_line.back() == '\n') break;
    }
    while (platform::pending_signal() == 0 && reader->skip_line(read_limit) != 0) ++survey.lines;
    // The first line's real end, however many pieces it took.
    survey.eol = reader->first_line_end();
    survey.header_first = is_earlier_header(first_line);
    reader->close();
    survey.complete = !reader->failed();
    return survey;
}

line_survey survey_or_log(message_log& messages, std::string_view path) {
    bool opened = false;
    line_survey survey = survey_lines(path, &opened);
    if (!opened && !reported_not_regular(messages, path))
        log_message(messages, 4, 2, "ERROR! Could not open %s file.", std::string(path).c_str());
    else if (!survey.complete)
        log_message(messages, 4, 2, "ERROR! Could not read %s file.", std::string(path).c_str());
    return survey;
}

// A literal of the line being converted: its offsets in the line and its place in the file.
struct line_literal {
    std::size_t begin = 0;
    std::size_t end = 0;
    const placed_literal* place = nullptr;
};

const line_literal* whole_literal_at(const std::vector<line_literal>& literals, std::size_t begin,
                                     std::size_t end) {
    for (const line_literal& l : literals)
        if (l.begin == begin && l.end == end) return &l;
    return nullptr;
}

// "get_stringx(N,M)" behind the text, without a string made for each number.
void append_number(std::string& text, int number) {
    char digits[12];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void append_reference(std::string& text, int strfile_number, int record) {
    text += "get_stringx(";
    append_number(text, strfile_number);
    text += ',';
    append_number(text, record);
    text += ')';
}

// Why a literal that passed the candidate filter stays all the same; nullptr when it moves.
const char* kept_reason(const RunSettings& run_settings, strfile_table& files, const placed_literal& place, std::string_view body,
                        const argument_claims& claims) {
    const int record_length = strfile_record_length(files, run_settings.strfile_number);
    if (record_length > 1 && body.size() > static_cast<std::size_t>(record_length - 1)) return "too long";
    if (place.reason != keep_reason::none) return keep_reason_word(place.reason);
    if (!claims.allows(place)) return "shared";
    return nullptr;
}

// The code part of a line with every literal that moves turned into its get_stringx call.
// Only pieces that are whole literals of the file, as a compiler reads it, are judged; at the
// first piece that is not one (an escaped quote, a quote in a character constant or a comment,
// a literal continued on the next line) the rest of the code stays exactly as it is. False
// when a record could not be written.
// The search indicators of the exclusion lists the filter searched, each shown and erased again.
void show_searches(const candidate_verdict& verdict) {
    for (int i = 0; i < verdict.searched_count; ++i) {
        status_show_search(search_indicator(verdict.searched[i]));
        status_erase_search();
    }
}

bool convert_code(pass_context& pass, int size_limit, std::string_view code,
                  const std::vector<line_literal>& literals,
                  argument_claims& claims, std::string& converted, std::string_view file_name,
                  int line_number) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    converted.clear();
    int moved = 0;
    std::string_view to_scan = code;
    std::size_t offset = 0;  // where to_scan starts in the line: the code part is its prefix
    while (true) {
        if (to_scan.size() <= 2) {
            converted += to_scan;
            break;
        }
        const LinePieceViews pieces = split_at_quotes_views(to_scan);
        const std::string_view before = pieces.before_text;
        const std::string_view literal = pieces.literal_text;
        const std::string_view rest = pieces.rest_text;
        const std::string_view body = pieces.literal_body;
        const std::size_t begin = offset + before.size();
        const line_literal* whole =
            literal.empty() ? nullptr : whole_literal_at(literals, begin, begin + literal.size());
        if (whole == nullptr) {
            converted += to_scan;
            break;
        }
        const candidate_verdict verdict =
            is_candidate(size_limit, before, body, rest, pass.exclusions,
                         {run_settings.ignore_case != 0, run_settings.ignore_colors != 0});
        show_searches(verdict);
        bool moves = verdict.moves == 1;
        if (moves) {
            if (const char* reason = kept_reason(run_settings, pass.strfiles, *whole->place, body, claims)) {
                log_message(messages, 0, 0, "Kept (%s) \"%s", reason, display_text(body).c_str());
                note_literal_kept(pass.preview, file_name, line_number, reason, body);
                moves = false;
            }
        }
        if (moves) {
            ++moved;
            if (moved >= 2) status_show_concat(moved);
            const int record = pass.store(pass, body);
            if (record == 0) return false;
            claims.claim(*whole->place);
            converted += before;
            append_reference(converted, run_settings.strfile_number, record);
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
    bool write_bytes(std::string_view bytes) { return writer_->write_bytes(bytes); }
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

step_result fail_writing(message_log& messages, work_file& work, const std::string& name) {
    log_message(messages, 4, 2, "ERROR! Could not write %s file.", name.c_str());
    work.discard();
    return step_failed;
}

void log_summary(message_log& messages, const RunSettings& run_settings, strfile_table& files,
                 const RunCounts& counts) {
    log_message(messages, 14, 2, "Total items detected: %d", counts.dup_count + counts.added_count + counts.filled_count);
    if (counts.dup_count != 0) log_message(messages, 14, 2, "Duplicate items detected: %d", counts.dup_count);
    if (counts.filled_count != 0)
        log_message(messages, 14, 2, "Blank positions (now filled) in %s: %d", run_settings.strfile_name.c_str(),
                    counts.filled_count);
    if (counts.added_count != 0) {
        const int last = strfile_count(files, run_settings.strfile_number);
        const std::string range =
            counts.added_count == 1 ? " " : " " + std::to_string(last - counts.added_count + 1) + " thru ";
        log_message(messages, 14, 2, "  > NEW %s %s%s%d written.", run_settings.strfile_name.c_str(),
                    counts.added_count == 1 ? "line" : "lines", range.c_str(), last);
    }
}

// The complete converted file goes to take the source's place: flushed to disk here, or, when
// files are replaced in groups, handed over open to be flushed with its group.
step_result replace_source(replacement_queue& replacements, work_file& work, const std::string& source, const std::string& shown,
                   const std::optional<platform::file_identity>& as_read) {
    message_log& messages = replacements.log;
    if (replacing_in_groups(replacements)) {
        if (!work.write_out()) return fail_writing(messages, work, work.name());
        return replace_source_file(replacements, work.name(), source, shown, work.release(), as_read);
    }
    if (!work.finish()) return fail_writing(messages, work, work.name());
    return replace_source_file(replacements, work.name(), source, shown, nullptr, as_read);
}

// The bytes from a 0x1A on, which end the text the pass reads, go behind the converted lines
// as they are.
bool copy_after_text(platform::text_reader& source, work_file& work) {
    std::string bytes;
    while (source.read_after_text(bytes))
        if (!work.write_bytes(bytes)) return false;
    return true;
}

void log_left_as_it_is(message_log& messages, int line_number, bool long_line) {
    if (long_line)
        log_message(messages, 0, 0, "Line %d left as it is: longer than %zu characters.", line_number,
                    scanner_line_limit);
    else
        log_message(messages, 0, 0, "Line %d left as it is: holds a NUL byte.", line_number);
}

}  // namespace

int count_lines(message_log& messages, std::string_view path) { return survey_or_log(messages, path).lines; }

std::string display_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\:/");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    std::string shown;
    for (char c : name)
        if (c != ' ') shown += c;
    return to_upper_ascii(shown);
}

namespace {

// A source read whole, as the pass converts it: its text, and where each piece (a line, or a
// part of a longer one) ends in it.
struct source_text {
    std::string text;
    std::vector<std::size_t> piece_ends;
};

// The whole text of an open source, and what a survey of its lines notes of it. A signal stops
// the reading; the caller stops at it.
line_survey read_whole(platform::text_reader& reader, source_text& read) {
    while (platform::pending_signal() == 0 && reader.append_line(read.text, read_limit))
        read.piece_ends.push_back(read.text.size());
    line_survey survey;
    survey.lines = static_cast<int>(read.piece_ends.size());
    survey.eol = reader.first_line_end();
    const std::size_t first_end = read.text.find('\n');
    survey.header_first = is_earlier_header(std::string_view(read.text).substr(
        0, first_end == std::string::npos ? std::string::npos : first_end + 1));
    survey.complete = !reader.failed();
    return survey;
}

// The start of check_source: the source is opened and read whole into `read`, and stays open
// in `source` (for its identity and the bytes behind its text) when the pass goes through.
step_result start_pass(pass_context& pass, const std::string& path, line_survey& survey,
                       std::unique_ptr<platform::text_reader>& source, source_text& read) {
    message_log& messages = pass.log;
    RunCounts& counts = pass.counts;
    counts.dup_count = 0;
    counts.filled_count = 0;
    counts.added_count = 0;
    // A file named twice in a batch is read again only once its first conversion is in place.
    if (!settle_replacement_of(pass.replacements, path).went_through()) return step_failed;
    if (reported_not_regular(messages, path)) return step_failed;
    source = platform::text_reader::open(path);
    if (!source) {
        // The count of its lines and the pass's own open each tell of a file that does not
        // open, so the log holds the message twice.
        const auto tell = [&] {
            if (!reported_not_regular(messages, path))
                log_message(messages, 4, 2, "ERROR! Could not open %s file.", path.c_str());
        };
        tell();
        if (step_result r = interruption_point(); !r.went_through()) return r;
        tell();
        return step_failed;
    }
    survey = read_whole(*source, read);
    if (step_result r = interruption_point(); !r.went_through()) {
        source->close();
        return r;
    }
    if (!survey.complete) {
        // Half a file must never replace the whole one.
        log_message(messages, 4, 2, "ERROR! Could not read %s file.", path.c_str());
        source->close();
        return step_failed;
    }
    counts.file_lines = survey.lines;
    return step_result::done();
}

}  // namespace

step_result check_source(pass_context& pass, const std::string& path) {
    line_survey survey;
    std::unique_ptr<platform::text_reader> source;
    source_text read;
    if (step_result r = start_pass(pass, path, survey, source, read); !r.went_through()) return r;
    source->close();
    return step_result::done();
}

step_result convert_file(pass_context& pass, int size_limit, std::string path) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    line_survey survey;
    std::unique_ptr<platform::text_reader> source;
    source_text read;
    // The source's directory is found once: every later step of the pass works in it.
    const std::shared_ptr<platform::directory_hold> directory = platform::hold_directory_of(path);
    if (step_result r = start_pass(pass, path, survey, source, read); !r.went_through()) return r;
    // The operator's read-only mark keeps a file as it is, as DOS does.
    if (source->read_only()) {
        source->close();
        const std::string shown = to_upper_ascii(path);
        log_message(messages, 14, 2, "%s is read-only; left as it is.", shown.c_str());
        pass.replacements.left_as_they_are.push_back(shown);
        return step_result::done();
    }
    const std::optional<platform::file_identity> as_read = source->identity();

    // The work file is named from the path as given; every later name from it in upper case. A
    // source that is a symbolic link is converted where the file it leads to is, as an editor
    // writes through a link.
    const std::string target = platform::through_links(path);
    const std::string work_name = sibling_name(target, ".TMP");
    const bool linked = target != path;
    const std::shared_ptr<platform::directory_hold> target_directory =
        linked ? platform::hold_directory_of(target) : nullptr;
    path = to_upper_ascii(path);
    const std::string replaced = linked ? target : path;
    auto writer = platform::text_writer::open(work_name, platform::open_mode::create, survey.eol);
    if (!writer) {
        // A file the run did not make stands at the work name: it stays, and so does the source.
        if (reported_in_the_way(messages, work_name, errno)) {
            pass.replacements.changed_during_run = true;
            return step_result::done();
        }
        log_message(messages, 4, 2, "ERROR! Could not open %s file.", work_name.c_str());
        return step_failed;
    }
    work_file work(work_name, std::move(writer));
    // The string file stays open for the pass, however it ends.
    struct strfile_held {
        strfile_table& files;
        int slot;
        strfile_held(strfile_table& t, int n) : files(t), slot(n) { strfile_hold(files, n); }
        ~strfile_held() { strfile_release(files, slot); }
    } held(pass.strfiles, run_settings.strfile_number);

    const std::string name = display_name(path);
    status_show_file_name(name);
    log_message(messages, 14, 2, "Processing %s.", name.c_str());

    // The whole file was read first: a literal's place depends on what stands before and
    // after it, on other lines too.
    const std::string& text = read.text;
    const std::vector<std::size_t>& piece_ends = read.piece_ends;
    const std::vector<placed_literal> placed = placed_literals_of(pass.prescan, path, text);
    auto next_placed = placed.begin();
    argument_claims claims;
    // A text fetched already holds the buffer for its argument, as a moved literal would.
    for (const placed_literal& p : placed)
        if (p.fetch) claims.claim(p);

    int comment_depth = 0;
    bool inside_long_line = false;  // the last piece read ended without a line end
    std::size_t line_offset = 0;    // where the piece starts in the text
    std::vector<line_literal> literals;
    bool inside_first_line = false;  // the piece belongs to the file's first line
    int physical_line = 0;           // the pass's number of the first piece of this line
    bool left_logged = false;        // this line was logged as left as it is
    std::string converted;
    int line_number = 0;
    std::string joined;
    for (const std::size_t piece_end : piece_ends) {
        std::string_view line = std::string_view(text).substr(line_offset, piece_end - line_offset);
        ++line_number;
        if (step_result r = interruption_point(); !r.went_through()) {
            source->close();
            work.discard();
            return r;
        }
        status_show_detecting();
        status_show_line_counter(line_number, pass.counts.file_lines);

        // The literals that begin and end on this line, with offsets into it.
        const std::size_t line_end = line_offset + line.size();
        literals.clear();
        for (; next_placed != placed.end() && next_placed->begin < line_end; ++next_placed)
            if (!next_placed->fetch && next_placed->end <= line_end)
                literals.push_back({next_placed->begin - line_offset, next_placed->end - line_offset,
                                    &*next_placed});
        line_offset = line_end;

        // Lines the scanner cannot hold, and lines with a NUL byte, go out exactly as read.
        const bool continued = inside_long_line;
        inside_long_line = line.empty() || line.back() != '\n';
        const bool long_line = continued || line.size() > scanner_line_limit;
        const bool verbatim = long_line || contains(line, std::string_view("\0", 1));
        inside_first_line = line_number == 1 || (continued && inside_first_line);
        if (!continued) {
            physical_line = line_number;
            left_logged = false;
        }

        comment_depth = next_comment_depth(comment_depth, line);

        if (line_number == 1) {
            const std::string header = "/*** Compiled by KALDERO v" + std::string(program_version) +
                                       " on " + date_string() + " " + clock_strings().clock + " ***/\n";
            if (!work.write(header)) return fail_writing(messages, work, work.name());
        }
        // The new header takes the place of an earlier one, all of it.
        if (inside_first_line && survey.header_first) continue;
        if (verbatim && !left_logged && comment_depth == 0 && contains(line, "\"")) {
            log_left_as_it_is(messages, physical_line, long_line);
            left_logged = true;
        }

        status_show_comments(comment_depth != 0);
        if (comment_depth == 0 && !verbatim) {
            const CodeAndCommentViews split = split_comment_views(line);
            const std::string_view code = split.code;
            const bool block_left_open = code.size() == line.size() && !split.comment_text.empty();
            if (!block_left_open && contains(code, "\"")) {
                status_show_checking();
                if (!convert_code(pass, size_limit, code, literals, claims, converted, name,
                                  line_number)) {
                    source->close();
                    work.discard();
                    return step_failed;
                }
                joined.assign(converted);
                joined += line.substr(code.size());
                line = joined;
            }
        }
        if (!work.write(line)) return fail_writing(messages, work, work.name());
    }
    // The bytes from a Ctrl-Z on go out as they are.
    const RunCounts& counts = pass.counts;
    const bool moved = counts.dup_count + counts.filled_count + counts.added_count >= 1;
    if (moved && !copy_after_text(*source, work)) return fail_writing(messages, work, work.name());
    if (source->failed()) {
        // Half a file must never replace the whole one.
        log_message(messages, 4, 2, "ERROR! Could not read %s file.", path.c_str());
        work.discard();
        return step_failed;
    }
    source->close();

    log_summary(messages, run_settings, pass.strfiles, counts);
    // "Finished processing" stands only for a file that is done: one put in place (now, or
    // with its group), or one that nothing moved in.
    if (moved) {
        note_converted_source(pass.preview, path);
        if (!replace_source(pass.replacements, work, replaced, name, as_read).went_through()) return step_failed;
    } else {
        work.discard();
        log_finished(messages, name);
    }
    log_message(messages, 14, 2, "--------------------------------------------------------------------------");
    status_restore_after_file(run_settings);
    return step_result::done();
}

}  // namespace kaldero
