#include "convert/convert_file.h"

#include <cerrno>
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
#include "platform/paths.h"
#include "platform/signals.h"
#include "common/text_files.h"
#include "preview/preview.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/c_lexer.h"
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

// The header this program writes in front of a converted file's first line.
std::string header_line() {
    return "/*** Compiled by KALDERO v" + std::string(program_version) + " on " + date_string() + " " +
           clock_strings().clock + " ***/\n";
}

// The header of an earlier conversion: exactly the line header_line writes, of any version, date
// and time (earlier builds wrote years of three digits), with nothing else on the line. A user's
// line that only names the program stays.
bool is_earlier_header(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    constexpr std::string_view front = "/*** Compiled by KALDERO v";
    constexpr std::string_view back = " ***/";
    if (!line.starts_with(front) || !line.ends_with(back)) return false;
    line = line.substr(front.size(), line.size() - front.size() - back.size());
    // "<version> on MM/DD/YY HH:MM:SS", the hour as " 9" or "19".
    const std::size_t on = line.find(" on ");
    if (on == 0 || on == std::string_view::npos) return false;
    const std::string_view version = line.substr(0, on);
    if (version.find_first_of(" \t*") != std::string_view::npos) return false;
    const std::string_view moment = line.substr(on + 4);
    const auto digit = [&](std::size_t i) { return moment[i] >= '0' && moment[i] <= '9'; };
    const std::size_t year_digits = moment.size() == 17 ? 2 : moment.size() == 18 ? 3 : 0;
    if (year_digits == 0) return false;
    const std::size_t time_at = 6 + year_digits + 1;
    bool ok = digit(0) && digit(1) && moment[2] == '/' && digit(3) && digit(4) && moment[5] == '/' &&
              moment[time_at - 1] == ' ' && (moment[time_at] == ' ' || digit(time_at)) && digit(time_at + 1) &&
              moment[time_at + 2] == ':' && digit(time_at + 3) && digit(time_at + 4) &&
              moment[time_at + 5] == ':' && digit(time_at + 6) && digit(time_at + 7);
    for (std::size_t i = 6; i < 6 + year_digits; ++i) ok = ok && digit(i);
    return ok;
}

struct line_survey {
    int lines = 0;
    line_end eol = line_end::crlf;
    bool complete = false;  // the file opened and was read to its end
    int error = 0;  // the errno of the open or the read that failed
    bool header_first = false;  // the first line is the header of an earlier conversion
};

// Counts the lines (pieces) of a text file, notes the line end of its first line, which the
// rewritten file keeps, and whether that line, taken whole, is an earlier header.
line_survey survey_lines(platform::disk& on, std::string_view path, bool* opened) {
    line_survey survey;
    auto reader = text_reader::open(on, path);
    *opened = reader != nullptr;
    if (!reader) {
        survey.error = errno;
        return survey;
    }
    std::string first_line;
    // A long file must not hold up a signal: the caller stops at it. The pieces of the first
    // line are kept; the others are only counted.
    while (platform::pending_stop_request() == 0 && reader->append_line(first_line, read_limit)) {
        ++survey.lines;
        if (first_line.back() == '\n') break;
    }
    while (platform::pending_stop_request() == 0 && reader->skip_line(read_limit) != 0) ++survey.lines;
    // The first line's real end, however many pieces it took.
    survey.eol = reader->first_line_end();
    survey.header_first = is_earlier_header(first_line);
    reader->close();
    survey.complete = !reader->failed();
    survey.error = reader->error();
    return survey;
}

line_survey survey_or_log(message_log& messages, std::string_view path) {
    bool opened = false;
    line_survey survey = survey_lines(*messages.disk, path, &opened);
    if (!opened && !reported_not_regular(messages, path))
        log_failure(messages, survey.error, "ERROR! Could not open %s file.", std::string(path).c_str());
    else if (!survey.complete)
        log_failure(messages, survey.error, "ERROR! Could not read %s file.", std::string(path).c_str());
    return survey;
}

// A literal of the line being converted: its offsets in the line and in the line's code, and its
// place in the file.
struct line_literal {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t code_begin = 0;
    std::size_t code_end = 0;
    const placed_literal* place = nullptr;
};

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

// The search indicators of the exclusion lists the filter searched, each shown and erased again.
void show_searches(console_screen& screen, const candidate_verdict& verdict) {
    for (int i = 0; i < verdict.searched_count; ++i) {
        status_show_search(screen, search_indicator(verdict.searched[i]));
        status_erase_search(screen);
    }
}

// The line with every literal of its code that moves turned into its get_stringx call. The
// filter reads the line's code (the line without what is no code): the text in front of each
// literal back to the one before it, and all the code behind it. A literal spliced with blanks
// that begins on the line (`spliced`, in the pass's `text`) goes on over the line end: it is never
// taken apart, only logged with its splices taken out, and the line from it on stays as read.
// False when a record could not be written.
bool convert_code(pass_context& pass, int size_limit, std::string_view text, std::string_view line,
                  std::string_view code, const std::vector<line_literal>& literals,
                  const line_literal* spliced, argument_claims& claims, std::string& converted,
                  std::string_view file_name, int line_number) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    converted.clear();
    int moved = 0;
    std::size_t line_at = 0;  // the line up to here is in `converted`
    std::size_t code_at = 0;  // ... and the code up to here judged
    for (const line_literal& l : literals) {
        const std::string_view before = code.substr(code_at, l.code_begin - code_at);
        const std::string_view literal = line.substr(l.begin, l.end - l.begin);
        const std::string_view body = literal.substr(1, literal.size() - 2);
        const std::string_view rest = code.substr(l.code_end);
        const candidate_verdict verdict =
            is_candidate(size_limit, before, body, rest, pass.exclusions,
                         {run_settings.ignore_case != 0, run_settings.ignore_colors != 0});
        show_searches(*pass.log.screen, verdict);
        bool moves = verdict.moves == 1;
        if (moves) {
            if (const char* reason = kept_reason(run_settings, pass.strfiles, *l.place, body, claims)) {
                log_only(messages, "Kept (%s) \"%s", reason, display_text(body).c_str());
                note_literal_kept(pass.preview, file_name, line_number, reason, body);
                moves = false;
            }
        }
        converted += line.substr(line_at, l.begin - line_at);
        if (moves) {
            ++moved;
            if (moved >= 2) status_show_concat(*pass.log.screen, moved);
            const int record = pass.store(pass, body);
            if (record == 0) return false;
            claims.claim(*l.place);
            append_reference(converted, run_settings.strfile_number, record);
        } else {
            converted += literal;
        }
        line_at = l.end;
        code_at = l.code_end;
        status_erase_concat(*pass.log.screen);
    }
    if (spliced) {
        const placed_literal& place = *spliced->place;
        const std::string joined = without_splices(text.substr(place.begin, place.end - place.begin));
        const std::string_view joined_body = std::string_view(joined).substr(1, joined.size() - 2);
        const std::string_view before = code.substr(code_at, spliced->code_begin - code_at);
        const candidate_verdict verdict =
            is_candidate(size_limit, before, joined_body, {}, pass.exclusions,
                         {run_settings.ignore_case != 0, run_settings.ignore_colors != 0});
        show_searches(*pass.log.screen, verdict);
        if (verdict.moves == 1) {
            log_only(messages, "Kept (%s) \"%s", keep_reason_word(place.reason), display_text(joined_body).c_str());
            note_literal_kept(pass.preview, file_name, line_number, keep_reason_word(place.reason), joined_body);
        }
    }
    converted += line.substr(line_at);
    return true;
}

// The work file of one pass; deleted unless it has taken the source's place.
class work_file {
public:
    work_file(platform::disk& on, std::string name, std::unique_ptr<text_writer> writer)
        : disk_(on), name_(std::move(name)), writer_(std::move(writer)) {}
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
    // The errno of the write that failed.
    int error() const { return writer_ ? writer_->error() : 0; }
    std::unique_ptr<text_writer> release() {
        closed_ = true;
        return std::move(writer_);
    }
    void discard() {
        if (!closed_) writer_->close();
        closed_ = true;
        disk_.remove_file(name_);
    }

private:
    platform::disk& disk_;
    std::string name_;
    std::unique_ptr<text_writer> writer_;
    bool closed_ = false;
};

step_result fail_writing(message_log& messages, work_file& work, const std::string& name) {
    log_failure(messages, work.error(), "ERROR! Could not write %s file.", name.c_str());
    work.discard();
    return step_failed;
}

void log_summary(message_log& messages, const RunSettings& run_settings, strfile_table& files,
                 const RunCounts& counts) {
    log_note(messages, "Total items detected: %d", counts.dup_count + counts.added_count + counts.filled_count);
    if (counts.dup_count != 0) log_note(messages, "Duplicate items detected: %d", counts.dup_count);
    if (counts.filled_count != 0)
        log_note(messages, "Blank positions (now filled) in %s: %d", run_settings.strfile_name.c_str(),
                 counts.filled_count);
    if (counts.added_count != 0) {
        const int last = strfile_count(files, run_settings.strfile_number);
        const std::string range =
            counts.added_count == 1 ? " " : " " + std::to_string(last - counts.added_count + 1) + " thru ";
        log_note(messages, "  > NEW %s %s%s%d written.", run_settings.strfile_name.c_str(),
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
bool copy_after_text(text_reader& source, work_file& work) {
    std::string bytes;
    while (source.read_after_text(bytes))
        if (!work.write_bytes(bytes)) return false;
    return true;
}

void log_left_as_it_is(message_log& messages, int line_number, bool long_line) {
    if (long_line)
        log_only(messages, "Line %d left as it is: longer than %zu characters.", line_number,
                 scanner_line_limit);
    else
        log_only(messages, "Line %d left as it is: holds a NUL byte.", line_number);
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
line_survey read_whole(text_reader& reader, source_text& read) {
    while (platform::pending_stop_request() == 0 && reader.append_line(read.text, read_limit))
        read.piece_ends.push_back(read.text.size());
    line_survey survey;
    survey.lines = static_cast<int>(read.piece_ends.size());
    survey.eol = reader.first_line_end();
    const std::size_t first_end = read.text.find('\n');
    survey.header_first = is_earlier_header(std::string_view(read.text).substr(
        0, first_end == std::string::npos ? std::string::npos : first_end + 1));
    survey.complete = !reader.failed();
    survey.error = reader.error();
    return survey;
}

// The start of check_source: the source is opened and read whole into `read`, and stays open
// in `source` (for its identity and the bytes behind its text) when the pass goes through.
step_result start_pass(pass_context& pass, const std::string& path, line_survey& survey,
                       std::unique_ptr<text_reader>& source, source_text& read) {
    message_log& messages = pass.log;
    RunCounts& counts = pass.counts;
    counts.dup_count = 0;
    counts.filled_count = 0;
    counts.added_count = 0;
    // A file named twice in a batch is read again only once its first conversion is in place.
    if (!settle_replacement_of(pass.replacements, path).went_through()) return step_failed;
    // Only a regular file opens: what it is instead is asked only of a file that did not.
    source = text_reader::open(pass.disk(), path);
    if (!source) {
        const int error = errno;
        if (reported_not_regular(messages, path)) return step_failed;
        // The count of its lines and the pass's own open each tell of a file that does not
        // open, so the log holds the message twice.
        const auto tell = [&] {
            if (!reported_not_regular(messages, path))
                log_failure(messages, error, "ERROR! Could not open %s file.", path.c_str());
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
        log_failure(messages, survey.error, "ERROR! Could not read %s file.", path.c_str());
        source->close();
        return step_failed;
    }
    counts.file_lines = survey.lines;
    return step_result::done();
}

}  // namespace

step_result check_source(pass_context& pass, const std::string& path) {
    line_survey survey;
    std::unique_ptr<text_reader> source;
    source_text read;
    if (step_result r = start_pass(pass, path, survey, source, read); !r.went_through()) return r;
    source->close();
    return step_result::done();
}

namespace {

// Where a pass handed its converted file over to take the source's place, if it got that far.
struct handover {
    bool made = false;
    std::string source;
    std::optional<platform::file_identity> as_read;
};

step_result convert_pass(pass_context& pass, int size_limit, std::string path, handover& handed) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    line_survey survey;
    std::unique_ptr<text_reader> source;
    source_text read;
    // The source's directory is found once: every later step of the pass works in it.
    platform::disk& disk = pass.disk();
    const std::shared_ptr<platform::directory_hold> directory = disk.hold_directory_of(path);
    if (step_result r = start_pass(pass, path, survey, source, read); !r.went_through()) return r;
    // The operator's read-only mark keeps a file as it is, as DOS does.
    if (source->read_only()) {
        source->close();
        const std::string shown = to_upper_ascii(path);
        log_note(messages, "%s is read-only; left as it is.", shown.c_str());
        pass.replacements.left_as_they_are.push_back(shown);
        return step_result::done();
    }
    const std::optional<platform::file_version> read_version = source->version();
    const std::optional<platform::file_identity> as_read =
        read_version ? std::optional<platform::file_identity>(read_version->identity) : std::nullopt;

    // The work file is named from the path as given; every later name from it in upper case,
    // unless a twin alike but for case stands beside it: then the upper case could name the
    // twin, and the path as given is kept. A source that is a symbolic link is converted where
    // the file it leads to is, as an editor writes through a link.
    const std::string target = source->named_by_link() == false ? path : disk.through_links(path);
    const std::string work_name = sibling_path(disk, target, ".TMP");
    const bool linked = target != path;
    const std::shared_ptr<platform::directory_hold> target_directory =
        linked ? disk.hold_directory_of(target) : nullptr;
    path = to_upper_ascii(path);
    const bool own_spelling = linked || (path != target && disk.has_case_twins(target));
    const std::string replaced = own_spelling ? target : path;
    auto writer = text_writer::open(disk, work_name, platform::open_mode::create, survey.eol);
    if (!writer) {
        // A file the run did not make stands at the work name: it stays, and so does the source.
        const int error = errno;
        if (reported_in_the_way(messages, work_name, error)) {
            pass.replacements.changed_during_run = true;
            return step_result::done();
        }
        log_failure(messages, error, "ERROR! Could not open %s file.", work_name.c_str());
        return step_failed;
    }
    work_file work(disk, work_name, std::move(writer));
    // The string file stays open for the pass, however it ends.
    struct strfile_held {
        strfile_table& files;
        int slot;
        strfile_held(strfile_table& t, int n) : files(t), slot(n) { strfile_hold(files, n); }
        ~strfile_held() { strfile_release(files, slot); }
    } held(pass.strfiles, run_settings.strfile_number);

    const std::string name = display_name(path);
    status_show_file_name(*pass.log.screen, name);
    log_note(messages, "Processing %s.", name.c_str());

    // The whole file was read first: a literal's place depends on what stands before and
    // after it, on other lines too.
    const std::string& text = read.text;
    const std::vector<std::size_t>& piece_ends = read.piece_ends;
    // What a compiler takes as code decides which literals the pass judges; the comment count
    // line by line only draws the Comments indicator.
    std::vector<literal_span> non_code;
    std::vector<placed_literal> placed = placed_literals_of(pass.prescan, path, text, &non_code);
    // The macros of the headers it includes keep their arguments, as the file's own do.
    header_macros own_headers{pass.disk()};
    keep_macro_arguments(placed, text, (pass.headers ? *pass.headers : own_headers).of_includes(path, text));
    auto next_placed = placed.begin();
    argument_claims claims;
    // A text fetched already holds the buffer for its argument, as a moved literal would.
    for (const placed_literal& p : placed)
        if (p.fetch) claims.claim(p);

    auto next_non_code = non_code.begin();
    int comment_depth = 0;
    bool inside_long_line = false;  // the last piece read ended without a line end
    std::size_t line_offset = 0;    // where the piece starts in the text
    std::vector<line_literal> literals;
    std::optional<line_literal> spliced;  // the literal spliced with blanks that begins on the line
    bool inside_first_line = false;  // the piece belongs to the file's first line
    int physical_line = 0;           // the pass's number of the first piece of this line
    bool left_logged = false;        // this line was logged as left as it is
    std::string converted;
    std::string code_text;  // the line's code, when comments stand on the line
    int line_number = 0;
    for (const std::size_t piece_end : piece_ends) {
        std::string_view line = std::string_view(text).substr(line_offset, piece_end - line_offset);
        ++line_number;
        if (step_result r = interruption_point(); !r.went_through()) {
            source->close();
            work.discard();
            return r;
        }
        status_show_detecting(*pass.log.screen);
        status_show_line_counter(*pass.log.screen, line_number, pass.counts.file_lines);

        // The line's code: the line without what is no code on it.
        const std::size_t line_end = line_offset + line.size();
        while (next_non_code != non_code.end() && next_non_code->end <= line_offset) ++next_non_code;
        std::string_view code = line;
        auto gaps_end = next_non_code;
        if (next_non_code != non_code.end() && next_non_code->begin < line_end) {
            code_text.clear();
            std::size_t at = line_offset;
            for (; gaps_end != non_code.end() && gaps_end->begin < line_end; ++gaps_end) {
                if (gaps_end->begin > at) code_text.append(text, at, gaps_end->begin - at);
                at = std::max(at, std::min(gaps_end->end, line_end));
            }
            code_text.append(text, at, line_end - at);
            code = code_text;
        }
        // The literals that begin and end on this line, outside what is no code, with offsets into
        // the line and into its code.
        literals.clear();
        spliced.reset();
        for (; next_placed != placed.end() && next_placed->begin < line_end; ++next_placed) {
            const bool goes_on = next_placed->end > line_end;
            if (next_placed->fetch || (goes_on && next_placed->reason != keep_reason::spliced)) continue;
            std::size_t left_out = 0;  // bytes of the line in front of the literal that are no code
            bool in_code = true;
            for (auto gap = next_non_code; gap != gaps_end && gap->begin < next_placed->end; ++gap) {
                if (gap->end > next_placed->begin) {
                    in_code = false;
                    break;
                }
                left_out += std::min(gap->end, next_placed->begin) - std::max(gap->begin, line_offset);
            }
            if (!in_code) continue;
            const std::size_t begin = next_placed->begin - line_offset;
            const std::size_t end = next_placed->end - line_offset;
            if (goes_on)
                spliced = line_literal{begin, line.size(), begin - left_out, code.size(), &*next_placed};
            else
                literals.push_back({begin, end, begin - left_out, end - left_out, &*next_placed});
        }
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
        status_show_comments(*pass.log.screen, comment_depth != 0);

        if (line_number == 1) {
            if (!work.write(header_line())) return fail_writing(messages, work, work.name());
        }
        // The new header takes the place of an earlier one.
        if (inside_first_line && survey.header_first) continue;
        const bool quoted = contains(code, "\"");
        if (verbatim && !left_logged && quoted) {
            log_left_as_it_is(messages, physical_line, long_line);
            left_logged = true;
        }

        if (!verbatim && quoted) {
            status_show_checking(*pass.log.screen);
            if (!literals.empty() || spliced) {
                if (!convert_code(pass, size_limit, text, line, code, literals, spliced ? &*spliced : nullptr,
                                  claims, converted, name, line_number)) {
                    source->close();
                    work.discard();
                    return step_failed;
                }
                line = converted;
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
        log_failure(messages, source->error(), "ERROR! Could not read %s file.", path.c_str());
        work.discard();
        return step_failed;
    }
    source->close();

    log_summary(messages, run_settings, pass.strfiles, counts);
    // "Finished processing" stands only for a file that is done: one put in place (now, or
    // with its group), or one that nothing moved in.
    if (moved) {
        note_converted_source(pass.preview, path);
        handed = {true, replaced, as_read};
        if (!replace_source(pass.replacements, work, replaced, name, as_read).went_through()) return step_failed;
    } else {
        work.discard();
        if (read_version) note_left_as_read(pass.replacements, replaced, *read_version);
        log_finished(messages, name);
    }
    log_note(messages, "--------------------------------------------------------------------------");
    status_restore_after_file(*pass.log.screen, run_settings);
    return step_result::done();
}

// After a pass that did not go through: true when its converted file will never take the
// source's place, so that nothing calls the records it wrote. A file handed over may wait in
// the queue, or have been put in place by the group it closed, whatever else failed there.
bool never_in_place(const pass_context& pass, const handover& handed) {
    if (!handed.made) return true;
    for (const replacement& r : pass.replacements.waiting)
        if (r.source == handed.source) return false;
    if (!handed.as_read) return false;
    const std::optional<platform::file_identity> now = pass.disk().entry_identity_of(handed.source);
    return now && *now == *handed.as_read;
}

}  // namespace

step_result convert_file(pass_context& pass, int size_limit, std::string path) {
    const RunSettings& run_settings = pass.settings;
    const int slot = run_settings.strfile_number;
    preview_notes& notes = pass.preview;
    const std::size_t records_noted = notes.records.size();
    const std::size_t sources_noted = notes.sources.size();
    // Its lines go to the log together, at the latest before its file takes the source's place.
    const gathered_log_lines gathered(pass.log);
    strfile_mark(pass.strfiles, slot);
    handover handed;
    const step_result result = convert_pass(pass, size_limit, std::move(path), handed);
    if (result.went_through() || !never_in_place(pass, handed)) {
        strfile_forget_mark(pass.strfiles, slot);
        return result;
    }
    // A pass that fails leaves no records behind: the string file as it was before it, before
    // the next pass starts (the run's counts keep what was written).
    const RunCounts& counts = pass.counts;
    const bool wrote = counts.filled_count + counts.added_count != 0;
    if (!strfile_take_back(pass.strfiles, slot)) {
        log_error(pass.log, "ERROR! Could not write %s file.", run_settings.strfile_name.c_str());
    } else {
        notes.records.resize(std::min(notes.records.size(), records_noted));
        notes.sources.resize(std::min(notes.sources.size(), sources_noted));
    }
    // Built again from the file: no text leads to a record taken back, and the blanks are blank.
    if (wrote) pass.strings.valid = false;
    return result;
}

}  // namespace kaldero
