#include "tracking/batch.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/pick_list.h"
#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "convert/prescan.h"
#include "convert/replacements.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "common/text_files.h"
#include "report/report.h"
#include "strfile/strfile.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "tracking/date_database.h"

namespace kaldero {

namespace {

// An edited-files run wants a line whose file changed since CFILES.DAT was written, or that has
// no entry there (added to the list since, or missing from the source directory then).
bool wanted_in_edited_run(const date_database& dates, const std::string& line) {
    const date_entry* entry = find_date_entry(dates, line);
    return entry == nullptr || entry->changed != 0;
}

// The file a pick-list line names, and the path the run takes it by. A name spelled exactly as
// a file on disk is that file; only when none is does a name alike but for case count, and two
// or more alike leave the line naming no one file (`alike` holds them). The path keeps the
// upper case the run spells every name in, unless that finds another file (a twin alike but
// for case): then the line's own spelling.
struct listed_file {
    std::string line;
    std::string path;
    std::vector<std::string> alike;
    std::optional<platform::file_identity> identity;  // taken before anything is converted
    std::optional<platform::file_identity> seen;      // what the match of the line saw of it
    std::string host;                                 // where the match found it (or empty)
};

listed_file file_of_line(platform::disk& on, const RunSettings& run_settings, const std::string& line) {
    listed_file out{line, run_settings.source_dir + to_upper_ascii(line), {}, std::nullopt, std::nullopt, {}};
    const std::string as_listed = run_settings.source_dir + line;
    platform::name_match match = on.match_name(as_listed);
    if (match.ambiguous()) {
        out.path = as_listed;
        out.alike = std::move(match.alike);
        return out;
    }
    if (match.exact && out.path != as_listed && on.host_path(out.path) != match.host) out.path = as_listed;
    if (out.path == as_listed && match.exact) {
        out.seen = match.identity;
        out.host = match.host;
    }
    return out;
}

void log_ambiguous(message_log& messages, const std::string& path, const std::vector<std::string>& alike) {
    log_error(messages, "ERROR! %s matches %s and %s; name one exactly.", path.c_str(), alike[0].c_str(),
              alike[1].c_str());
}

// Every line of the pick list with its file, told by device and inode, taken before the first
// file is converted (a conversion gives a file a new inode). Lines that name nothing have none.
// With sources, also the paths of the lines the run may convert, for a look ahead at them, and
// in hosts where their lines' matches found them.
std::vector<listed_file> files_listed(platform::disk& on, const RunSettings& run_settings, const date_database& dates,
                                      std::vector<std::string>* sources, std::vector<std::string>* hosts,
                                      int all_files) {
    std::vector<listed_file> listed;
    auto list = text_reader::open(on, pick_list_name);
    if (!list) return listed;
    std::string line;
    while (list->read_whole_line(line)) {
        listed_file file = file_of_line(on, run_settings, line);
        if (file.alike.empty()) {
            file.identity = file.seen ? file.seen : on.identity_of(file.path);
            if (sources && (all_files || wanted_in_edited_run(dates, line))) {
                sources->push_back(file.path);
                hosts->push_back(file.host);
            }
        }
        listed.push_back(std::move(file));
    }
    list->close();
    return listed;
}

// For each line of the list, whether an earlier line names the same file: one look each
// instead of a walk over every line before it.
std::vector<char> named_earlier(const std::vector<listed_file>& listed) {
    std::vector<char> repeated(listed.size(), 0);
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (std::size_t k = 0; k < listed.size(); ++k)
        if (listed[k].identity && !seen.emplace(listed[k].identity->volume, listed[k].identity->index).second)
            repeated[k] = 1;
    return repeated;
}

// True (and said) when line i names a file an earlier line names too: it is converted once.
bool listed_before(message_log& messages, const std::vector<char>& repeated, int i, const std::string& path) {
    if (i < 1 || i > static_cast<int>(repeated.size()) || !repeated[i - 1]) return false;
    log_error(messages, "%s is listed twice; converted once.", path.c_str());
    return true;
}

}  // namespace

step_result refuse_ambiguous_name(message_log& messages, const std::string& path) {
    const platform::name_match match = messages.disk->match_name(path);
    if (!match.ambiguous()) return step_result::done();
    log_ambiguous(messages, path, match.alike);
    return step_failed;
}

step_result run_batch(pass_context& pass, const date_database& dates, int size_limit, int all_files) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    platform::disk& disk = pass.disk();
    auto list = text_reader::open(disk, pick_list_name);
    if (!list && disk.file_exists(pick_list_name)) {
        log_error(messages, "ERROR! Could not open %s file.", pick_list_name);
        return step_failed;
    }
    if (!list) return step_result::done();

    // Converted files take their places in groups, each after one flush of the string file;
    // the end of the run settles the last group.
    replace_in_groups(pass.replacements);
    // The string file stays open from one pass to the next (checked at each), not opened anew.
    struct strfile_kept {
        strfile_table& files;
        int slot;
        strfile_kept(strfile_table& t, int n) : files(t), slot(n) { strfile_keep_open(files, slot, true); }
        ~strfile_kept() { strfile_keep_open(files, slot, false); }
    } kept(pass.strfiles, run_settings.strfile_number);
    // The lines of the whole batch go to the log together, each time a file is put in place.
    const gathered_log_lines gathered(messages);
    std::vector<std::string> sources;
    std::vector<std::string> hosts;
    const std::vector<listed_file> files =
        files_listed(disk, run_settings, dates, run_settings.report_mode ? nullptr : &sources, &hosts, all_files);
    const std::vector<char> listed = named_earlier(files);
    literal_prescan prescan(disk, std::move(sources), hosts);
    pass_context ahead = pass;
    ahead.prescan = &prescan;
    // Every line of the list is taken, and matched with its database entry by name.
    bool file_missing = false;
    bool ambiguous = false;
    std::string line;
    for (int i = 1;; ++i) {
        if (step_result r = interruption_point(); !r.went_through()) return r;
        const bool have_line = list->read_whole_line(line);
        if (list->failed()) {
            // The files behind the unread lines would count as done.
            log_failure(messages, list->error(), "ERROR! Could not read %s file.", pick_list_name);
            return step_failed;
        }
        if (!have_line) break;
        // The file as the list was first read, unless the line has changed since.
        const bool known = i <= static_cast<int>(files.size()) && files[i - 1].line == line;
        const listed_file file = known ? files[i - 1] : file_of_line(disk, run_settings, line);
        const std::string& path = file.path;
        if (!file.alike.empty()) {
            log_ambiguous(messages, path, file.alike);
            ambiguous = true;
            continue;
        }
        // One look tells whether the line names a regular file, something else, or nothing.
        const std::optional<bool> regular = disk.is_regular_file(path);
        if (regular == false && reported_not_regular(messages, path)) return step_failed;
        const bool exists = regular == true;
        if (!all_files && exists && !wanted_in_edited_run(dates, line)) continue;
        if (listed_before(messages, listed, i, path)) continue;
        const step_result result =
            run_settings.report_mode ? report_source(ahead, path)
                                     : convert_file(ahead, size_limit, path);
        if (result.went_through()) continue;
        if (result.was_interrupted()) return result;
        // A listed file that is not there stops an all-files run; an edited-files run converts
        // the other changed files and ends as a failure, so that CFILES.DAT keeps its dates.
        if (all_files || exists) return step_failed;
        file_missing = true;
    }
    list->close();
    return file_missing || ambiguous ? step_failed : step_result::done();
}

std::string listed_path(platform::disk& on, const RunSettings& run_settings, const std::string& line,
                        std::string* host) {
    listed_file file = file_of_line(on, run_settings, line);
    if (host != nullptr) *host = std::move(file.host);
    return file.alike.empty() ? file.path : std::string();
}

}  // namespace kaldero
