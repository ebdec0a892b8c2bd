#include "tracking/batch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pick_list.h"
#include "common/run_end.h"
#include "common/run_settings.h"
#include "convert/convert_file.h"
#include "convert/prescan.h"
#include "convert/replacements.h"
#include "platform/files.h"
#include "platform/text_files.h"
#include "report/report.h"
#include "screen/message_log.h"
#include "tracking/date_database.h"

namespace kaldero {

namespace {

// An edited-files run wants a line whose file changed since CFILES.DAT was written, or that has
// no entry there (added to the list since, or missing from the source directory then).
bool wanted_in_edited_run(const std::string& line) {
    const date_entry* entry = find_date_entry(line);
    return entry == nullptr || entry->changed != 0;
}

// The file each line of the pick list names, told by device and inode, taken before the first
// file is converted (a conversion gives a file a new inode). Lines that name nothing have none.
// With sources, also the paths of the lines the run may convert, for a look ahead at them.
std::vector<std::optional<platform::file_identity>> files_listed(
    std::vector<std::string>* sources = nullptr, int all_files = 1) {
    std::vector<std::optional<platform::file_identity>> listed;
    auto list = platform::text_reader::open(pick_list_name);
    if (!list) return listed;
    std::string line;
    while (list->read_whole_line(line)) {
        const std::string path = run_settings.source_dir + to_upper_ascii(line);
        listed.push_back(platform::identity_of(path));
        if (sources && (all_files || wanted_in_edited_run(line))) sources->push_back(path);
    }
    list->close();
    return listed;
}

// True (and said) when line i names a file an earlier line names too: it is converted once.
bool listed_before(const std::vector<std::optional<platform::file_identity>>& listed, int i,
                   const std::string& path) {
    if (i < 1 || i > static_cast<int>(listed.size()) || !listed[i - 1]) return false;
    for (int j = 0; j < i - 1; ++j) {
        if (listed[j] && listed[j]->same_file(*listed[i - 1])) {
            log_message(4, 2, "%s is listed twice; converted once.", path.c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

int run_batch(int size_limit, int all_files) {
    end_run_if_not_regular(pick_list_name);
    auto list = platform::text_reader::open(pick_list_name);
    if (!list && platform::file_exists(pick_list_name)) {
        log_message(4, 2, "ERROR! Could not open %s file.", pick_list_name);
        return 2;
    }
    if (!list) return 0;

    // Converted files take their places in groups, each after one flush of the string file;
    // finish_run settles the last group.
    replace_in_groups();
    std::vector<std::string> sources;
    const auto listed = files_listed(run_settings.report_mode ? nullptr : &sources, all_files);
    const literal_prescan prescan(std::move(sources));
    // Every line of the list is taken, and matched with its database entry by name.
    bool file_missing = false;
    std::string line;
    for (int i = 1;; ++i) {
        stop_if_interrupted();
        const bool have_line = list->read_whole_line(line);
        if (list->failed()) {
            // The files behind the unread lines would count as done.
            log_message(4, 2, "ERROR! Could not read %s file.", pick_list_name);
            return 2;
        }
        if (!have_line) break;
        const std::string path = run_settings.source_dir + to_upper_ascii(line);
        if (reported_not_regular(path)) return 2;
        const bool exists = platform::file_exists(path) && !platform::is_directory(path);
        if (!all_files && exists && !wanted_in_edited_run(line)) continue;
        if (listed_before(listed, i, path)) continue;
        const int result =
            run_settings.report_mode ? report_source(path) : convert_file(size_limit, path);
        if (result != 2) continue;
        // A listed file that is not there stops an all-files run; an edited-files run converts
        // the other changed files and ends as a failure, so that CFILES.DAT keeps its dates.
        if (all_files || exists) return 2;
        file_missing = true;
    }
    list->close();
    return file_missing ? 2 : 0;
}

}  // namespace kaldero
