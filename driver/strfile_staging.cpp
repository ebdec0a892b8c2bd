#include "driver/strfile_staging.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "driver/config.h"
#include "common/clock_text.h"
#include "common/dos_text.h"
#include "platform/files.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"

namespace kaldero {

namespace {

enum class copy_result { copied, no_source, source_failed, destination_failed, in_the_way };

// Copies byte for byte. The copy is written under a work name, pushed to the disk and only then
// renamed onto the destination, so a crash never leaves a partial string file under the real
// name. A failure leaves its errno in `error`.
copy_result copy_whole_file(platform::disk& on, const std::string& source, const std::string& destination,
                            int& error) {
    std::unique_ptr<platform::file> in = on.open(source, platform::open_mode::read);
    error = errno;
    // Only a source that is not there means "nothing to copy"; one that is there but cannot be
    // read would leave the run working on an empty string file, or without its backup.
    if (!in) return on.file_exists(source) ? copy_result::source_failed : copy_result::no_source;

    const std::string work = work_name_for(destination);
    std::unique_ptr<platform::file> out = on.open(work, platform::open_mode::create);
    error = errno;
    if (!out) return error == EEXIST ? copy_result::in_the_way : copy_result::destination_failed;

    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    bool read_failed = false;
    // The errno of the first step that failed.
    const auto step = [&](bool went) {
        if (!went && ok) error = errno;
        ok = ok && went;
    };
    for (;;) {
        long got = in->read(buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) read_failed = true;
        step(got >= 0 && out->write(buffer.data(), static_cast<std::size_t>(got)));
        if (!ok) break;
    }
    in->close();
    step(out->flush());
    step(out->close());
    if (ok) step(on.rename_file(work, destination));
    if (!ok) {
        on.remove_file(work);
        return read_failed ? copy_result::source_failed : copy_result::destination_failed;
    }
    on.flush_directory_of(destination);
    return copy_result::copied;
}

// copied or no_source; any other result is said, and the run fails.
copy_result copy_or_say(message_log& messages, const std::string& source, const std::string& destination) {
    int error = 0;
    const copy_result result = copy_whole_file(*messages.disk, source, destination, error);
    if (result == copy_result::source_failed)
        log_failure(messages, error, "ERROR! Could not read %s file.", source.c_str());
    if (result == copy_result::destination_failed)
        log_failure(messages, error, "ERROR! Could not create %s file.", destination.c_str());
    if (result == copy_result::in_the_way) reported_in_the_way(messages, work_name_for(destination), EEXIST);
    return result;
}

bool copy_failed(copy_result result) {
    return result == copy_result::source_failed || result == copy_result::destination_failed ||
           result == copy_result::in_the_way;
}

// KD_HHMM.STR, or when a run of the same minute took that, the first of KD_HHMMA.STR to
// KD_HHMMZ.STR that nothing holds (8.3 names, as a DOS tree holds them): an older backup is
// never replaced. Empty when all are taken.
std::string free_backup_name(platform::disk& on, const std::string& stamp) {
    const std::string stem = "KD_" + stamp;
    const auto taken = [&on](const std::string& name) { return on.entry_identity_of(name).has_value(); };
    if (!taken(stem + ".STR")) return stem + ".STR";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = stem + letter + ".STR";
        if (!taken(name)) return name;
    }
    return {};
}

}  // namespace

step_result stage_strfile(message_log& messages, const RunSettings& run_settings,
                          std::string_view source_path, bool* fetched) {
    const std::string& name = run_settings.strfile_name;
    if (fetched) *fetched = false;
    if (reported_not_regular(messages, name) || reported_link(messages, name)) return step_failed;
    if (messages.disk->file_exists(name)) {
        const std::string backup = free_backup_name(*messages.disk, clock_strings().stamp);
        if (backup.empty()) {
            log_error(messages, "ERROR! No free backup name for %s.", name.c_str());
            return step_failed;
        }
        const copy_result backed_up = copy_or_say(messages, name, backup);
        if (copy_failed(backed_up)) return step_failed;
        if (backed_up == copy_result::copied) {
            log_note(messages, "%s is backed up to %s.", name.c_str(), backup.c_str());
            return step_result::done();
        }
        // Not there after all: fetched as a missing one is.
    }
    const std::string source(source_path);
    // A GFILES directory that is not there (a typo, a drive not mapped) would have the run
    // start a new string file whose records collide with the live file's.
    if (step_result r = require_directory(messages, run_settings.gfiles_dir); !r.went_through()) return r;
    if (reported_not_regular(messages, source)) return step_failed;
    const copy_result copied = copy_or_say(messages, source, name);
    if (copy_failed(copied)) return step_failed;
    if (fetched) *fetched = true;
    if (copied == copy_result::no_source)
        log_note(messages, "%s not found, a new string file is made here.", source.c_str());
    else
        log_note(messages, "%s is copied to the current directory.", source.c_str());
    return step_result::done();
}

}  // namespace kaldero
