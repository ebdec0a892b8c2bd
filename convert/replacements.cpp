#include "convert/replacements.h"

#include <cerrno>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/run_settings.h"
#include "platform/files.h"
#include "platform/moments.h"
#include "platform/paths.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

namespace {

// Sixteen files share a barrier of flushes: most of the waiting is saved, at most sixteen work
// files (and the string file) are held open, and a crash leaves at most that many converted
// files to be made again. While the string file stays open from pass to pass (a batch), half
// as many share a barrier, and the barrier goes on while the next half is converted: the files
// take their places once that half is handed over too, so that again at most sixteen wait.
constexpr std::size_t group_size = 16;
constexpr std::size_t half_group = group_size / 2;

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string folded_host_path(platform::disk& on, const std::string& dos_path) { return lowered(on.host_path(dos_path)); }

// The names a replacement uses on this host, folded: a file system shared with DOS may take
// names alike but for case for one.
// The work file and the backup stand in the source's directory, so their names follow from
// the source's, folded: one look-up of the path instead of three.
std::vector<std::string> names_of(platform::disk& on, const std::string& source) {
    std::string folded = folded_host_path(on, source);
    std::string work = sibling_name(folded, ".tmp");
    std::string backup = sibling_name(folded, ".org");
    return {std::move(folded), std::move(work), std::move(backup)};
}

step_result give_up(platform::disk& on, replacement& r) {
    if (r.unflushed) r.unflushed->close();
    r.unflushed.reset();
    on.remove_file(r.work);
    return step_failed;
}

// The flush of the first `count` files of the group, with the string file, started in one
// barrier. Each work file's flush tells of that file alone, so a failure fails only its own
// file; a failed flush of the string file fails the whole group, whose sources would call
// records that may be lost.
group_flush start_group_flush(const RunSettings& run_settings, strfile_table& strfiles,
                              std::vector<replacement>& group, std::size_t count) {
    group_flush flush;
    flush.count = count;
    std::vector<platform::file*> files;
    for (std::size_t k = 0; k < count; ++k) {
        replacement& r = group[k];
        if (!r.unflushed || r.failed) continue;
        files.push_back(r.unflushed->handle());
        flush.owners.push_back(k);
    }
    platform::file* strings = strfile_sync_begin(strfiles, run_settings.strfile_number, &flush.nothing_to_do);
    flush.strings = strings != nullptr;
    if (strings != nullptr) files.push_back(strings);
    flush.flushes = strfiles.disk->start_flush_together(files);
    return flush;
}

// The end of that barrier: false when the string file did not make it (the group's failed
// files are reported either way).
bool end_group_flush(const RunSettings& run_settings, strfile_table& strfiles, message_log& messages,
                     std::vector<replacement>& group, group_flush& flush) {
    const std::vector<bool> flushed = messages.disk->end_flush_together(flush.flushes);
    for (std::size_t k = 0; k < flush.owners.size(); ++k)
        if (!flushed[k]) group[flush.owners[k]].failed = true;
    const bool strings_ok =
        flush.nothing_to_do || (flush.strings && strfile_sync_end(strfiles, run_settings.strfile_number, flushed.back()));
    for (std::size_t k = 0; k < flush.count; ++k) {
        replacement& r = group[k];
        // What was written, as its own handle tells: a change someone makes to it later is
        // not taken for the run's own.
        if (r.unflushed && !r.failed && r.unflushed->handle()) r.written = r.unflushed->handle()->identity();
        if (r.unflushed && !r.unflushed->close()) r.failed = true;
        r.unflushed.reset();
    }
    for (std::size_t k = 0; k < flush.count; ++k) {
        replacement& r = group[k];
        if (!r.failed) continue;
        log_error(messages, "ERROR! Could not write %s file.", r.work.c_str());
        (void)give_up(*messages.disk, r);
    }
    flush = group_flush{};
    return strings_ok;
}

// The version of the converted file now under the source's name, for CFILES.DAT: the change
// time a rename gives it is taken right after. A file there that is not what was renamed
// (another size, date or inode) has been changed already.
// False when the file now at the source's name could not be looked at: which version the run
// wrote is then unknown.
bool note_placed(replacement_queue& queue, const std::string& source,
                 const std::optional<platform::file_identity>& written) {
    source_version placed;
    const std::optional<platform::file_version> now = queue.disk().version_of(source, &placed.host);
    if (now && written && now->identity == *written) placed.version = now;
    queue.versions.push_back(std::move(placed));
    return now && written;
}

// The backup was made when the file was handed over; the converted file takes the source's
// name in one step: at every moment the source's name holds the old file or the new one.
// `noted` is the directory whose push at the end of the run is noted already (its spelling).
step_result replace_now(replacement_queue& queue, replacement& r, std::string& noted) {
    message_log& messages = queue.log;
    // Every line about the file, and about those before it, is in the log before it changes.
    write_gathered_lines(messages);
    platform::reach_moment("before replacing", r.source);
    // Someone else's edit since the file was read must not be lost under the converted text.
    if (r.as_read) {
        const std::optional<platform::file_identity> now = queue.disk().entry_identity_of(r.source);
        if (!now || !(*now == *r.as_read)) {
            log_error(messages, "ERROR! %s changed during the run; left as it is.", r.source.c_str());
            queue.changed_during_run = true;
            (void)give_up(queue.disk(), r);
            return step_result::done();
        }
    }
    const std::optional<platform::file_identity> written = r.written ? r.written : queue.disk().entry_identity_of(r.work);
    if (!queue.disk().copy_permissions(r.source, r.work)) {
        log_error(messages, "ERROR! Could not give %s the permissions of %s; left as it is.",
                  r.work.c_str(), r.source.c_str());
        return give_up(queue.disk(), r);
    }
    if (!queue.disk().rename_file(r.work, r.source)) {
        // A work file that someone else's file took the name of stays theirs.
        const int error = errno;
        if (!reported_in_the_way(messages, r.work, error))
            log_failure(messages, error, "ERROR! Could not write %s file.", r.work.c_str());
        return give_up(queue.disk(), r);
    }
    if (!note_placed(queue, r.source, written)) {
        // Its date is recorded as one the next edited-files run takes again, and the run says so.
        log_failure(messages, errno, "ERROR! Could not read the date of %s file.", r.source.c_str());
        queue.changed_during_run = true;
    }
    platform::reach_moment("after replacing", r.source);
    // The rename is atomic as it stands; pushing the directory to the disk once at the end of
    // the run, rather than after every file, saves a disk flush per file.
    if (const std::string directory = r.source.substr(0, r.source.find_last_of("\\/:") + 1); directory != noted) {
        queue.disk().flush_directory_later(r.source);
        noted = directory;
    }
    ++queue.replaced;
    log_finished(messages, r.shown);
    // And the line of a file in place at once: a kill loses only lines of work not yet done.
    write_gathered_lines(messages);
    return step_result::done();
}

// The files whose flush is under way take their places, in the order they were converted;
// fails when any of them could not (each failure reported, its work file removed and its
// source left as it was).
step_result settle_under_way(replacement_queue& queue) {
    message_log& messages = queue.log;
    const RunSettings& run_settings = queue.settings;
    if (queue.under_way.count == 0) return step_result::done();
    const auto end = queue.waiting.begin() + static_cast<std::ptrdiff_t>(queue.under_way.count);
    std::vector<replacement> group(std::make_move_iterator(queue.waiting.begin()), std::make_move_iterator(end));
    queue.waiting.erase(queue.waiting.begin(), end);
    const bool strings_ok = end_group_flush(run_settings, queue.strfiles, messages, group, queue.under_way);
    bool failed = std::any_of(group.begin(), group.end(), [](const replacement& r) { return r.failed; });
    if (!strings_ok) {
        log_error(messages, "ERROR! Could not write %s file.", run_settings.strfile_name.c_str());
        for (replacement& r : group)
            if (!r.failed) (void)give_up(queue.disk(), r);
        return step_failed;
    }
    std::string noted;
    for (replacement& r : group)
        if (!r.failed && !replace_now(queue, r, noted).went_through()) failed = true;
    return failed ? step_failed : step_result::done();
}

}  // namespace

std::string sibling_name(std::string_view path, std::string_view ending) {
    const bool c_file = path.size() >= 2 && path[path.size() - 2] == '.' &&
                        (path.back() == 'C' || path.back() == 'c');
    return std::string(path.substr(0, c_file ? path.size() - 2 : path.size())) + std::string(ending);
}

std::string sibling_path(platform::disk& on, std::string_view source, std::string_view ending) {
    if (!on.has_case_twins(source)) return sibling_name(source, ending);
    const bool lower = !source.empty() && source.back() >= 'a' && source.back() <= 'z';
    std::string name = sibling_name(source, lower ? lowered(std::string(ending)) : std::string(ending));
    on.keep_spelling(name);
    return name;
}

void replace_in_groups(replacement_queue& queue) { queue.in_groups = true; }

bool replacing_in_groups(const replacement_queue& queue) { return queue.in_groups; }

void note_left_as_read(replacement_queue& queue, const std::string& source, const platform::file_version& read) {
    queue.versions.push_back({queue.disk().host_path(source), read});
}

void log_finished(message_log& messages, const std::string& shown) {
    log_note(messages, "Finished processing %s.", shown.c_str());
}

step_result replace_source_file(replacement_queue& queue, const std::string& work, const std::string& source,
                        const std::string& shown,
                        std::unique_ptr<text_writer> unflushed,
                        std::optional<platform::file_identity> as_read) {
    message_log& messages = queue.log;
    const RunSettings& run_settings = queue.settings;
    // Complete: its write-back starts now and goes on while the next files are converted, so
    // that the group's flush finds little left to wait for.
    if (unflushed) unflushed->release_buffer();
    if (unflushed && unflushed->handle()) unflushed->handle()->start_write_back();
    std::vector<std::string> names = source == queue.named_source ? std::move(queue.named) : names_of(queue.disk(), source);
    queue.named_source.clear();
    queue.named.clear();
    replacement r{work, source, shown, std::move(unflushed), as_read, std::move(names), std::nullopt, false,
                  queue.disk().hold_directory_of(source)};
    // The records its pass gathered go to the string file before anything waits on them.
    if (!strfile_write_pending(queue.strfiles, run_settings.strfile_number)) {
        log_failure(messages, errno, "ERROR! Could not write %s file.", run_settings.strfile_name.c_str());
        return give_up(queue.disk(), r);
    }
    // The backup is a second name of the source as it is; made now, a failure stops the run
    // before any later file is converted.
    const std::string backup = sibling_path(queue.disk(), source, ".ORG");
    if (!queue.disk().link_or_copy(source, backup)) {
        log_failure(messages, errno, "ERROR! Could not create %s file.", backup.c_str());
        return give_up(queue.disk(), r);
    }
    queue.waiting.push_back(std::move(r));
    if (!queue.in_groups) return settle_replacements(queue);
    if (!strfile_is_open(queue.strfiles, run_settings.strfile_number)) {
        if (queue.waiting.size() < group_size) return step_result::done();
        return settle_replacements(queue);
    }
    // The string file stays open: the half under way takes its places once the next half is
    // handed over, and the flush of that one starts.
    if (queue.waiting.size() - queue.under_way.count < half_group) return step_result::done();
    const step_result placed = settle_under_way(queue);
    if (queue.waiting.empty()) return placed;
    queue.under_way = start_group_flush(run_settings, queue.strfiles, queue.waiting, queue.waiting.size());
    // Opened for this flush alone, the string file closes at its end: nothing to go on with.
    if (strfile_opened_to_sync(queue.strfiles, run_settings.strfile_number)) {
        const step_result now = settle_replacements(queue);
        return placed.went_through() ? now : placed;
    }
    return placed;
}

step_result settle_replacement_of(replacement_queue& queue, const std::string& source) {
    if (queue.waiting.empty()) return step_result::done();
    queue.named_source = source;
    queue.named = names_of(queue.disk(), source);
    for (const replacement& r : queue.waiting)
        for (const std::string& name : r.names)
            if (std::find(queue.named.begin(), queue.named.end(), name) != queue.named.end())
                return settle_replacements(queue);
    return step_result::done();
}

bool sources_changed_during_run(const replacement_queue& queue) { return queue.changed_during_run; }

step_result settle_replacements(replacement_queue& queue) {
    const RunSettings& run_settings = queue.settings;
    const step_result placed = settle_under_way(queue);
    if (queue.waiting.empty()) return placed;
    queue.under_way = start_group_flush(run_settings, queue.strfiles, queue.waiting, queue.waiting.size());
    const step_result now = settle_under_way(queue);
    return placed.went_through() ? now : placed;
}

}  // namespace kaldero
