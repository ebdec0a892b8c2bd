/*
 * Collects, for each record number, the places in the listed sources that fetch it. The pick list
 * is read name by name, and the calls found in each source are added to `uses` at once, so after a
 * failure or an interruption it may hold a part.
 */
#include "translate/source_calls.h"

#include "common/dos_text.h"
#include "common/pick_list.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "common/text_files.h"

namespace kaldero {

step_result gather_record_uses(message_log& messages, const RunSettings& run_settings, record_uses& uses) {
    if (reported_not_regular(messages, pick_list_name)) return step_failed;
    auto list = text_reader::open(*messages.disk, pick_list_name);
    if (!list) {
        const std::string reason = platform::last_error_text();
        log_error(messages, "ERROR! Could not open %s file: %s.", pick_list_name, reason.c_str());
        return step_failed;
    }
    std::string name;
    while (list->read_whole_line(name)) {
        if (step_result r = interruption_point(); !r.went_through()) return r;
        const std::string path = run_settings.source_dir + to_upper_ascii(name);
        if (reported_not_regular(messages, path)) return step_failed;
        // A listed source that is not there fetches nothing.
        std::optional<std::string> text = read_whole_text(*messages.disk, path);
        // Asked only after a failed read, to tell a missing source from one that cannot be read.
        if (!text && !messages.disk->file_exists(path)) continue;
        if (!text) {
            log_error(messages, "ERROR! Could not read %s file.", path.c_str());
            return step_failed;
        }
        for (stringx_call& call : find_stringx_calls(*text, run_settings.strfile_number))
            uses[call.record].push_back({name, call.line, std::move(call.function)});
    }
    // A read error ends the loop just as the end of the list does, so the state is asked for
    // before closing.
    const bool failed = list->failed();
    list->close();
    if (failed) {
        log_error(messages, "ERROR! Could not read %s file.", pick_list_name);
        return step_failed;
    }
    return step_result::done();
}

}  // namespace kaldero
