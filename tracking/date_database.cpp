#include "tracking/date_database.h"

#include <cerrno>
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/pick_list.h"
#include "common/run_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "common/text_files.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"

namespace kaldero {

namespace {

constexpr const char* database_name = "CFILES.DAT";
// The new database is written here first and renamed over CFILES.DAT only once it is complete
// and on the disk, so a crash or a full disk never leaves a half-written database behind.
constexpr const char* database_work_name = "CFILES.TMP";
constexpr const char* terminator_name = "?END?";
constexpr const char* terminator_line = "0/0/0 0:0:0 ?END?";

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

class line_parser {
public:
    explicit line_parser(std::string_view text) : text_(text) {}

    void skip_blanks() {
        while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    }

    // Like scanf's %u: blanks skipped, an optional sign, then at least one digit.
    bool number(unsigned& value) {
        skip_blanks();
        bool negative = false;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
            negative = text_[at_] == '-';
            ++at_;
        }
        std::size_t first = at_;
        unsigned result = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            result = result * 10u + static_cast<unsigned>(text_[at_] - '0');
            ++at_;
        }
        if (at_ == first) return false;
        value = negative ? 0u - result : result;
        return true;
    }

    bool literal(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Like scanf's %s: blanks skipped, then the next run of non-blank characters.
    bool word(std::string& value) {
        skip_blanks();
        std::size_t first = at_;
        while (at_ < text_.size() && !is_blank(text_[at_])) ++at_;
        if (at_ == first) return false;
        value.assign(text_.substr(first, at_ - first));
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// One line of the form "%u/%u/%u %u:%u:%u %s"; anything behind the name is ignored.
std::optional<date_entry> parse_date_line(std::string_view text) {
    line_parser in(text);
    date_entry e;
    bool ok = in.number(e.month) && in.literal('/') && in.number(e.day) && in.literal('/') &&
              in.number(e.year) && in.number(e.hour) && in.literal(':') && in.number(e.minute) &&
              in.literal(':') && in.number(e.two_seconds) && in.word(e.name);
    if (!ok) return std::nullopt;
    return e;
}

std::string format_date_line(const date_entry& e) {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "%u/%u/%u %u:%u:%u ", e.month, e.day, e.year, e.hour,
                  e.minute, e.two_seconds);
    return numbers + e.name + "\n";
}

date_entry entry_for(const platform::dos_file_time& t, std::string name) {
    date_entry e;
    e.month = t.month;
    e.day = t.day;
    e.year = t.year;
    e.hour = t.hour;
    e.minute = t.minute;
    e.two_seconds = t.two_seconds;
    e.name = std::move(name);
    return e;
}

// The version of a file that can be opened for reading; nothing for any other path (a
// directory, such as the one an empty name leads to, is not a file). looked_at: the caller
// needs no look at the path first (a path that names no regular file then fails the open, and
// the caller tells why).
std::optional<platform::file_version> readable_file_version(platform::disk& on, const std::string& path,
                                                            bool looked_at) {
    if (!looked_at && on.is_directory(path)) return std::nullopt;
    auto f = on.open(path, platform::open_mode::read);
    if (!f) return std::nullopt;
    const platform::file_version version = f->opened_version();
    f->close();
    return version;
}

// The date recorded for a file that changed since the run converted or read it: no file's date
// has a month 0, so the next edited-files run finds the file changed whatever its date is then.
constexpr platform::dos_file_time changed_since_seen{};

// The date to record for a file the run converted or read, now at version `now`: the date of
// the version the run wrote or read, as long as it is still that version (its change time has
// not moved); when it changed since, even within the two seconds of a DOS date, or another file
// took its name, a date the next edited-files run takes it for. Nothing for a file the run did
// not look at.
std::optional<platform::dos_file_time> date_seen(platform::disk& on, const std::vector<source_version>& versions,
                                                 const std::string& path, const platform::file_version& now) {
    if (versions.empty()) return std::nullopt;
    for (const source_version& v : versions)
        if (v.version && v.version->identity.same_file(now.identity))
            return *v.version == now ? platform::last_write_of(*v.version) : changed_since_seen;
    const std::string host = on.host_path(path);
    for (const source_version& v : versions)
        if (v.host == host) return changed_since_seen;
    return std::nullopt;
}

// The date to record for a file of an edited-files run that the run did not look at, now at
// version `now`: its date, when it is still the version whose date was found unchanged at the
// start of the run; when it changed since, a date the next edited-files run takes it for.
// Nothing for a line without an entry, or whose file counted as changed.
std::optional<platform::dos_file_time> date_checked(const date_database& dates, const std::string& line,
                                                    const platform::file_version& now) {
    const date_entry* entry = find_date_entry(dates, line);
    if (entry == nullptr || entry->changed != 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(entry - dates.date_table.data());
    const bool same = at < dates.checked.size() && dates.checked[at] && *dates.checked[at] == now;
    return same ? platform::last_write_of(now) : changed_since_seen;
}

// In a single-file run, whether a line spelled as the run's file but for case names another
// file (a twin alike but for case, which the run did not convert).
bool twin_of_single_file(platform::disk& on, const RunSettings& run_settings, const std::string& line,
                         const platform::file_version& version) {
    const std::string& single = run_settings.single_file_name;
    if (line == single) return false;
    const std::optional<platform::file_identity> converted = on.identity_of(run_settings.source_dir + single);
    return converted && !converted->same_file(version.identity);
}

// Writes the body of the new database; false when any write failed, or when the pick list or a
// file of it is there but could not be read (its line would silently drop out).
bool write_entries(const date_database& dates, message_log& messages, const RunSettings& run_settings,
                   const std::vector<source_version>& versions, text_writer& out) {
    if (reported_not_regular(messages, pick_list_name)) return false;
    platform::disk& disk = *messages.disk;
    auto list = text_reader::open(disk, pick_list_name);
    if (!list && disk.file_exists(pick_list_name)) return false;
    // Without a pick list the loop runs zero times: the database holds only its terminator.
    if (list) {
        std::string line;
        while (list->read_whole_line(line)) {
            const std::string path = run_settings.source_dir + line;
            // An empty line leads to the source directory itself, which names no file. Only a
            // regular file opens: what it is instead is asked only of a file that did not.
            const auto version = readable_file_version(disk, path, !line.empty());
            if (!version && !line.empty() && reported_not_regular(messages, path)) return false;
            if (!version && disk.file_exists(path)) return false;
            if (!version) {
                // Without its line the file would count as unchanged forever after, unnoticed.
                if (!line.empty())
                    log_error(messages, "%s not found, left out of CFILES.DAT.", path.c_str());
                continue;
            }
            // A single-file run records the new date of its own file only: every other line
            // keeps the date it had, and a line without one stays without, so that its file
            // still counts as changed in the next edited-files run.
            const std::string& single = run_settings.single_file_name;
            std::optional<platform::dos_file_time> seen = date_seen(disk, versions, path, *version);
            if (!seen && dates.dates_checked) seen = date_checked(dates, line, *version);
            date_entry entry = entry_for(seen.value_or(platform::last_write_of(*version)), line);
            const bool kept = std::find(dates.dates_kept.begin(), dates.dates_kept.end(), to_upper_ascii(path)) !=
                              dates.dates_kept.end();
            if (dates.database_read &&
                (kept || (!single.empty() &&
                          (single != to_upper_ascii(line) || twin_of_single_file(disk, run_settings, line, *version))))) {
                const date_entry* old = find_date_entry(dates, line);
                if (old == nullptr) continue;
                entry = *old;
                entry.name = line;
            }
            if (!out.write(format_date_line(entry))) return false;
        }
        list->close();
        if (list->failed()) return false;
    }
    return out.write(terminator_line);
}

}  // namespace

step_result read_database(date_database& dates, message_log& messages, const RunSettings& run_settings) {
    if (reported_not_regular(messages, database_name)) return step_failed;
    auto in = text_reader::open(*messages.disk, database_name);
    const int open_error = errno;
    if (!in && messages.disk->file_exists(database_name)) {
        // Only a missing database may be replaced; one that is there holds the dates of edits
        // not yet converted.
        log_failure(messages, open_error, "ERROR! Could not open %s file.", database_name);
        return step_failed;
    }
    if (!in) {
        // A report run writes no database, so it does not say it creates one.
        if (run_settings.report_mode)
            log_error(messages, "No CFILES.DAT file found.");
        else
            log_error(messages, "No CFILES.DAT file found, Creating....");
        log_error(messages, "Please run KALDERO /A.");
        return step_result::ended(1);
    }
    log_message(messages, message_colour::yellow, message_kind::window_only,
                "Reading in Database.....");

    // A database that ends early or holds a line of another form keeps the entries read before
    // it: the files behind them then count as changed or as corrupt in the batch, which is the
    // safe side, and the next successful run writes a whole database again.
    dates.date_table.assign(1, date_entry{});
    std::string line;
    bool terminated = false;
    while (in->read_whole_line(line)) {
        auto entry = parse_date_line(line);
        terminated = entry && entry->name == terminator_name;
        if (!entry || terminated) break;
        dates.date_table.push_back(std::move(*entry));
    }
    in->close();
    if (in->failed()) {
        log_failure(messages, in->error(), "ERROR! Could not read %s file.", database_name);
        return step_failed;
    }
    // Cut short (or empty): the files behind the missing lines count as changed.
    if (!terminated) log_error(messages, "CFILES.DAT is incomplete.");
    dates.date_count = static_cast<int>(dates.date_table.size()) - 1;
    dates.database_read = true;
    return step_result::done();
}

step_result write_database(const date_database& dates, message_log& messages, const RunSettings& run_settings,
                           const std::vector<source_version>& versions) {
    log_note(messages, "Writing Database...");
    bool ok = false;
    int error = 0;
    platform::disk& disk = *messages.disk;
    if (auto out = text_writer::open(disk, database_work_name, platform::open_mode::create,
                                               line_end::crlf)) {
        ok = write_entries(dates, messages, run_settings, versions, *out);
        ok = out->flush(true) && ok;
        ok = out->close() && ok;
        // A pick list or a file of it that could not be read leaves the writer's error at 0:
        // the system refused nothing about CFILES.DAT.
        error = out->error();
        if (ok && !disk.rename_file(database_work_name, database_name)) {
            ok = false;
            error = errno;
        }
        if (ok) disk.flush_directory_of(database_name);
    } else {
        error = errno;
    }
    if (!ok) {
        disk.remove_file(database_work_name);
        // A file at the work name that is not the run's own stays, and is named.
        if (!reported_in_the_way(messages, database_work_name, error))
            log_failure(messages, error, "ERROR! Could not create CFILES.DAT file.");
        // The run must not look successful: the old database (kept) still marks what changed.
        return step_failed;
    }
    return step_result::done();
}

step_result check_file_dates(date_database& dates, message_log& messages,
                             const RunSettings& run_settings) {
    log_note(messages, "Checking file dates....");
    int count = dates.date_count;
    dates.checked.assign(dates.date_table.size(), std::nullopt);
    for (int i = 1; i <= count && i < static_cast<int>(dates.date_table.size()); ++i) {
        date_entry& e = dates.date_table[i];
        e.changed = 0;
        // The name as recorded finds its file: of two names alike but for case, its own.
        status_show_checking_dates(*messages.screen, to_upper_ascii(e.name));
        // A file that is gone has nothing to convert; it is left unmarked. One that is there but
        // cannot be opened may be edited: going on would record its new date unconverted.
        const std::string path = run_settings.source_dir + e.name;
        if (reported_not_regular(messages, path)) return step_failed;
        const std::optional<platform::file_version> version = readable_file_version(*messages.disk, path, true);
        const int error = errno;
        if (!version && messages.disk->file_exists(path)) {
            log_failure(messages, error, "ERROR! Could not open %s file.", path.c_str());
            return step_failed;
        }
        dates.checked[i] = version;
        if (!version) continue;
        const platform::dos_file_time when = platform::last_write_of(*version);
        if (when.year != e.year || when.month != e.month || when.day != e.day || when.hour != e.hour ||
            when.minute != e.minute || when.two_seconds != e.two_seconds) {
            e.changed = 1;
        }
    }
    dates.dates_checked = true;
    return step_result::done();
}

step_result recreate_database(message_log& messages, const RunSettings& run_settings) {
    // In report mode the end of the run writes nothing: nothing is announced either.
    if (run_settings.report_mode) return step_result::ended(0);
    log_note(messages, "Re-Creating Database File.....");
    log_only(messages, "**************************************");
    log_only(messages, "*    NEW CFILES.DAT FILE CREATED     *");
    log_only(messages, "**************************************");
    return step_result::ended(0);
}

const date_entry* find_date_entry(const date_database& dates, std::string_view name) {
    const std::string wanted = to_upper_ascii(std::string(name));
    // Every line of the pick list looks its entry up, so the entries' names are compared in
    // place, not upper-cased into copies first.
    const auto equal_upper = [&wanted](std::string_view entry) {
        if (entry.size() != wanted.size()) return false;
        for (std::size_t i = 0; i < entry.size(); ++i) {
            const char c = entry[i];
            if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != wanted[i]) return false;
        }
        return true;
    };
    const int count = std::min(dates.date_count, static_cast<int>(dates.date_table.size()) - 1);
    // Two lines alike but for case name two files: each finds the entry of its own spelling.
    const date_entry* alike = nullptr;
    for (int i = 1; i <= count; ++i) {
        const date_entry& entry = dates.date_table[i];
        if (entry.name == name) return &entry;
        if (alike == nullptr && equal_upper(entry.name)) alike = &entry;
    }
    return alike;
}

}  // namespace kaldero
