#include "tracking/batch.h"

#include <memory>
#include <string>

#include "convert/convert_file.h"
#include "convert/replacements.h"
#include "driver/run_end.h"
#include "driver/run_settings.h"
#include "platform/files.h"
#include "platform/text_files.h"
#include "screen/message_log.h"
#include "tracking/date_database.h"
#include "tracking/pick_list.h"

namespace kaldero {

namespace {

// An edited-files run wants a line whose file changed since CFILES.DAT was written, or that has
// no entry there (added to the list since, or missing from the source directory then).
bool wanted_in_edited_run(const std::string& line)
{
    const date_entry* entry = find_date_entry(line);
    return entry == nullptr || entry->changed != 0;
}

[[noreturn]] void end_batch(std::unique_ptr<platform::text_reader>& list, int kind)
{
    list.reset();
    finish_run(kind);
}

}  // namespace

void run_batch(int size_limit, int all_files)
{
    auto list = platform::text_reader::open(pick_list_name);
    if (!list && platform::file_exists(pick_list_name)) {
        log_message(4, 2, "ERROR! Could not open %s file.", pick_list_name);
        finish_run(2);
    }
    if (!list) finish_run(0);

    // Converted files take their places in groups, each after one flush of the string file;
    // finish_run settles the last group.
    replace_in_groups();
    // Every line of the list is taken, and matched with its database entry by name.
    bool file_missing = false;
    std::string line;
    while (true) {
        stop_if_interrupted();
        const bool have_line = list->read_whole_line(line);
        if (list->failed()) {
            // The files behind the unread lines would count as done.
            log_message(4, 2, "ERROR! Could not read %s file.", pick_list_name);
            end_batch(list, 2);
        }
        if (!have_line) break;
        const std::string path = run_settings.source_dir + to_upper_ascii(line);
        const bool exists = platform::file_exists(path) && !platform::is_directory(path);
        if (!all_files && exists && !wanted_in_edited_run(line)) continue;
        if (convert_file(size_limit, path) != 2) continue;
        // A listed file that is not there stops an all-files run; an edited-files run converts
        // the other changed files and ends as a failure, so that CFILES.DAT keeps its dates.
        if (all_files || exists) end_batch(list, 2);
        file_missing = true;
    }
    list->close();
    end_batch(list, file_missing ? 2 : 0);
}

}  // namespace kaldero
