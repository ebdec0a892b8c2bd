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
#include "platform/text_files.h"
#include "report/report.h"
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

// The file each line of the pick list names, told by device and inode, taken before the first
// file is converted (a conversion gives a file a new inode). Lines that name nothing have none.
// With sources, also the paths of the lines the run may convert, for a look ahead at them.
std::vector<std::optional<platform::file_identity>> files_listed(
    const RunSettings& run_settings, const date_database& dates, std::vector<std::string>* sources,
    int all_files) {
    std::vector<std::optional<platform::file_identity>> listed;
    auto list = platform::text_reader::open(pick_list_name);
    if (!list) return listed;
    std::string line;
    while (list->read_whole_line(line)) {
        const std::string path = run_settings.source_dir + to_upper_ascii(line);
        listed.push_back(platform::identity_of(path));
        if (sources && (all_files || wanted_in_edited_run(dates, line))) sources->push_back(path);
    }
    list->close();
    return listed;
}

// For each line of the list, whether an earlier line names the same file: one look each
// instead of a walk over every line before it.
std::vector<char> named_earlier(const std::vector<std::optional<platform::file_identity>>& listed) {
    std::vector<char> repeated(listed.size(), 0);
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (std::size_t k = 0; k < listed.size(); ++k)
        if (listed[k] && !seen.emplace(listed[k]->device, listed[k]->inode).second) repeated[k] = 1;
    return repeated;
}

// True (and said) when line i names a file an earlier line names too: it is converted once.
bool listed_before(message_log& messages, const std::vector<char>& repeated, int i, const std::string& path) {
    if (i < 1 || i > static_cast<int>(repeated.size()) || !repeated[i - 1]) return false;
    log_message(messages, 4, 2, "%s is listed twice; converted once.", path.c_str());
    return true;
}

}  // namespace

step_result run_batch(pass_context& pass, const date_database& dates, int size_limit, int all_files) {
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    auto list = platform::text_reader::open(pick_list_name);
    if (!list && platform::file_exists(pick_list_name)) {
        log_message(messages, 4, 2, "ERROR! Could not open %s file.", pick_list_name);
        return step_failed;
    }
    if (!list) return step_result::done();

    // Converted files take their places in groups, each after one flush of the string file;
    // the end of the run settles the last group.
    replace_in_groups(pass.replacements);
    std::vector<std::string> sources;
    const std::vector<char> listed = named_earlier(
        files_listed(run_settings, dates, run_settings.report_mode ? nullptr : &sources, all_files));
    literal_prescan prescan(std::move(sources));
    pass_context ahead = pass;
    ahead.prescan = &prescan;
    // Every line of the list is taken, and matched with its database entry by name.
    bool file_missing = false;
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
        const std::string path = run_settings.source_dir + to_upper_ascii(line);
        // One look tells whether the line names a regular file, something else, or nothing.
        const std::optional<bool> regular = platform::is_regular_file(path);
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
    return file_missing ? step_failed : step_result::done();
}

}  // namespace kaldero
