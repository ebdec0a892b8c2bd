#include "convert/replacements.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "driver/run_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

namespace {

// Sixteen files share their flushes: most of what the flushes cost is saved, and a crash
// leaves at most that many converted files to be made again.
constexpr std::size_t group_size = 16;

struct replacement {
    std::string work;
    std::string source;
    std::string shown;                                 // the name its messages show
    std::string source_host;                           // the source's path on this host
    std::unique_ptr<platform::text_writer> unflushed;  // in groups: the open work file
    std::optional<std::uint64_t> device;               // the open work file's device
    bool failed = false;
};

std::vector<replacement> waiting;
bool in_groups = false;

int give_up(replacement& r) {
    if (r.unflushed) r.unflushed->close();
    r.unflushed.reset();
    platform::remove_file(r.work);
    return 2;
}

// The group's work files to the disk: one flush of each file system they are on, asked of the
// first of them opened there, which sees every failure since. A failed flush fails every work
// file on its file system, since which of them was not written back cannot be told.
void flush_work_files(std::vector<replacement>& group) {
    std::vector<std::uint64_t> flushed;
    for (std::size_t i = 0; i < group.size(); ++i) {
        replacement& r = group[i];
        if (!r.unflushed || r.failed) continue;
        if (r.device && std::find(flushed.begin(), flushed.end(), *r.device) != flushed.end())
            continue;
        if (r.device && r.unflushed->handle()->flush_file_system()) {
            flushed.push_back(*r.device);
            continue;
        }
        r.failed = true;
        if (!r.device) continue;
        for (std::size_t j = i + 1; j < group.size(); ++j)
            if (group[j].unflushed && group[j].device == r.device) group[j].failed = true;
    }
    for (replacement& r : group) {
        if (r.unflushed && !r.unflushed->close()) r.failed = true;
        r.unflushed.reset();
    }
    for (replacement& r : group) {
        if (!r.failed) continue;
        log_message(4, 2, "ERROR! Could not write %s file.", r.work.c_str());
        give_up(r);
    }
}

// The backup was made when the file was handed over; the converted file takes the source's
// name in one step: at every moment the source's name holds the old file or the new one.
int replace_now(replacement& r) {
    platform::copy_permissions(r.source, r.work);
    if (!platform::rename_file(r.work, r.source)) {
        log_message(4, 2, "ERROR! Could not write %s file.", r.work.c_str());
        return give_up(r);
    }
    // The rename is atomic as it stands; pushing the directory to the disk once at the end of
    // the run, rather than after every file, saves a disk flush per file.
    platform::flush_directory_later(r.source);
    log_finished(r.shown);
    return 0;
}

}  // namespace

std::string sibling_name(std::string_view path, std::string_view ending) {
    return std::string(path.substr(0, path.size() >= 2 ? path.size() - 2 : 0)) + std::string(ending);
}

void replace_in_groups() { in_groups = true; }

bool replacing_in_groups() { return in_groups; }

void log_finished(const std::string& shown) {
    log_message(14, 2, "Finished processing %s.", shown.c_str());
}

int replace_source_file(const std::string& work, const std::string& source,
                        const std::string& shown,
                        std::unique_ptr<platform::text_writer> unflushed) {
    platform::file* open_file = unflushed ? unflushed->handle() : nullptr;
    const std::optional<std::uint64_t> device = open_file ? open_file->device() : std::nullopt;
    replacement r{work, source, shown, platform::host_path(source), std::move(unflushed), device};
    // The backup is a second name of the source as it is; made now, a failure stops the run
    // before any later file is converted.
    const std::string backup = sibling_name(source, ".ORG");
    if (!platform::link_or_copy(source, backup)) {
        log_message(4, 2, "ERROR! Could not create %s file.", backup.c_str());
        return give_up(r);
    }
    waiting.push_back(std::move(r));
    if (in_groups && waiting.size() < group_size) return 0;
    return settle_replacements();
}

int settle_replacement_of(const std::string& source) {
    const std::string host = platform::host_path(source);
    for (const replacement& r : waiting)
        if (r.source_host == host) return settle_replacements();
    return 0;
}

int settle_replacements() {
    if (waiting.empty()) return 0;
    std::vector<replacement> group = std::exchange(waiting, {});
    flush_work_files(group);
    int result = std::any_of(group.begin(), group.end(), [](const replacement& r) { return r.failed; }) ? 2 : 0;
    if (!strfile_sync(run_settings.strfile_number)) {
        log_message(4, 2, "ERROR! Could not write %s file.", run_settings.strfile_name.c_str());
        for (replacement& r : group)
            if (!r.failed) give_up(r);
        return 2;
    }
    for (replacement& r : group)
        if (!r.failed && replace_now(r) != 0) result = 2;
    return result;
}

void reset_replacements() {
    waiting.clear();
    in_groups = false;
}

}  // namespace kaldero
