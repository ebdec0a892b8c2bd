#include "convert/replacements.h"

#include <utility>
#include <vector>

#include "driver/run_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

namespace {

// Sixteen files share one flush of the string file: most of what the flushes cost is saved,
// and a crash leaves at most that many converted files to be made again.
constexpr std::size_t group_size = 16;

struct replacement {
    std::string work;
    std::string source;
};

std::vector<replacement> waiting;
bool in_groups = false;

int give_up(const replacement& r) {
    platform::remove_file(r.work);
    return 2;
}

// The backup first, then the converted file takes the source's name in one step: at every
// moment the source's name holds the old file or the new one.
int replace_now(const replacement& r) {
    const std::string backup = sibling_name(r.source, ".ORG");
    if (!platform::link_or_copy(r.source, backup)) {
        log_message(4, 2, "ERROR! Could not create %s file.", backup.c_str());
        return give_up(r);
    }
    platform::copy_permissions(r.source, r.work);
    if (!platform::rename_file(r.work, r.source)) {
        log_message(4, 2, "ERROR! Could not write %s file.", r.work.c_str());
        return give_up(r);
    }
    // The rename is atomic as it stands; pushing the directory to the disk once at the end of
    // the run, rather than after every file, saves a disk flush per file.
    platform::flush_directory_later(r.source);
    return 0;
}

}  // namespace

std::string sibling_name(std::string_view path, std::string_view ending) {
    return std::string(path.substr(0, path.size() >= 2 ? path.size() - 2 : 0)) + std::string(ending);
}

void replace_in_groups() { in_groups = true; }

int replace_source_file(const std::string& work, const std::string& source) {
    waiting.push_back({work, source});
    if (in_groups && waiting.size() < group_size) return 0;
    return settle_replacements();
}

int settle_replacement_of(const std::string& source) {
    const std::string host = platform::host_path(source);
    for (const replacement& r : waiting)
        if (platform::host_path(r.source) == host) return settle_replacements();
    return 0;
}

int settle_replacements() {
    if (waiting.empty()) return 0;
    std::vector<replacement> group = std::exchange(waiting, {});
    if (!strfile_sync(run_settings.strfile_number)) {
        log_message(4, 2, "ERROR! Could not write %s file.", run_settings.strfile_name.c_str());
        for (const replacement& r : group) give_up(r);
        return 2;
    }
    int result = 0;
    for (const replacement& r : group)
        if (replace_now(r) != 0) result = 2;
    return result;
}

void reset_replacements() {
    waiting.clear();
    in_groups = false;
}

}  // namespace kaldero
