#include "tracking/batch.h"

#include <optional>
#include <string>
#include <vector>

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

// Line i of the pick list belongs to entry i of the database by position alone.
bool matches_entry(int i, const std::string& name)
{
    return i < static_cast<int>(date_table.size()) && date_table[i].name == name;
}

// The file each line of the pick list names, told by device and inode, taken before the first
// file is converted (a conversion gives a file a new inode). Lines that name nothing have none.
std::vector<std::optional<platform::file_identity>> files_listed()
{
    std::vector<std::optional<platform::file_identity>> listed;
    auto list = platform::text_reader::open(pick_list_name);
    if (!list) return listed;
    std::string line;
    while (list->read_whole_line(line))
        listed.push_back(platform::identity_of(run_settings.source_dir + to_upper_ascii(line)));
    list->close();
    return listed;
}

// True (and said) when line i names a file an earlier line names too: it is converted once.
bool listed_before(const std::vector<std::optional<platform::file_identity>>& listed, int i,
                   const std::string& path)
{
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

void run_batch(int size_limit, int all_files)
{
    end_run_if_not_regular(pick_list_name);
    auto list = platform::text_reader::open(pick_list_name);
    if (!list && platform::file_exists(pick_list_name)) {
        log_message(4, 2, "ERROR! Could not open %s file.", pick_list_name);
        finish_run(2);
    }
    if (!list) finish_run(0);

    // Converted files take their places in groups, each after one flush of the string file;
    // finish_run settles the last group.
    replace_in_groups();
    const auto listed = files_listed();
    int count = run_settings.date_count;
    for (int i = 1; i <= count; ++i) {
        stop_if_interrupted();
        std::string line;
        bool have_line = list->read_whole_line(line);
        if (list->failed()) {
            // The files behind the unread lines would count as done.
            log_message(4, 2, "ERROR! Could not read %s file.", pick_list_name);
            list.reset();
            finish_run(2);
        }
        std::string name = to_upper_ascii(line);
        if (all_files) {
            // A position whose line was removed from the list has nothing to convert.
            if (!have_line || listed_before(listed, i, run_settings.source_dir + name)) continue;
            if (convert_file(size_limit, run_settings.source_dir + name) == 2) {
                list.reset();
                finish_run(2);
            }
            continue;
        }
        if (!have_line || !matches_entry(i, name)) {
            log_message(4, 2, "Database Corrupt, run KALDERO /I.");
            continue;
        }
        if (date_table[i].changed && !listed_before(listed, i, run_settings.source_dir + name) &&
            convert_file(size_limit, run_settings.source_dir + name) == 2) {
            list.reset();
            finish_run(2);
        }
    }
    list->close();
    list.reset();
    finish_run(0);
}

}  // namespace kaldero
