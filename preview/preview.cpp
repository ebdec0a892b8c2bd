/*
 * Gathers what a preview run would have changed and turns it into the report file. start_preview
 * puts the run's disk through an overlay of copies, and the note functions add to the lists while
 * that overlay is active. finish_preview compares originals with copies, drops the copies and then
 * writes the report, in that order. log_preview_end comes last and relies on a flag that outlives
 * the overlay.
 */
#include "preview/preview.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "common/run_settings.h"
#include "platform/files.h"
#include "platform/preview_host.h"
#include "preview/unified_diff.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"

namespace kaldero {

namespace {

// An empty file gives an empty string, a failed open or read gives nothing; bytes read before a
// failure are dropped.
std::optional<std::string> read_current(platform::disk& on, const std::string& path) {
    auto in = on.open(path, platform::open_mode::read);
    if (!in) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (long got; (got = in->read(buffer, sizeof buffer)) != 0;) {
        if (got < 0) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The diffs of every source the run changed, then the records and the kept literals. False
// when a source could not be read back.
bool build_report(platform::disk& on, const preview_notes& notes, const RunSettings& run_settings,
                  std::string& report) {
    for (const std::string& path : notes.sources) {
        // Has to run before the copies are removed: `before` comes from the tree, `after` from the
        // copy reached through `on`. A source with unchanged bytes adds no text, since
        // unified_diff is empty for equal texts.
        const std::optional<std::string> before = notes.copies->read_original(path);
        const std::optional<std::string> after = read_current(on, path);
        if (!before || !after) return false;
        report += unified_diff(platform::preview::relative_host_path(run_settings.source_dir, path),
                               *before, *after);
    }
    report += "Records written to " + run_settings.strfile_name + ":\n";
    for (const auto& [record, text] : notes.records)
        report += "+ record " + std::to_string(record) + ": \"" + text + "\"\n";
    report += "Literals kept in the sources:\n";
    for (const kept_literal& k : notes.kept)
        report += k.file + " line " + std::to_string(k.line) + ", kept (" + k.reason + "): \"" +
                  k.text + "\"\n";
    return true;
}

bool write_report(platform::disk& on, const std::string& report) {
    auto out = on.open(preview_report_name, platform::open_mode::replace);
    if (!out) return false;
    const bool written = out->write(report);
    // close() stands first so that it runs even after a failed write; its own failure counts too.
    return out->close() && written;
}

}  // namespace

step_result start_preview(preview_notes& notes, message_log& messages, platform::forwarding_disk& run_disk) {
    log_note(messages, "Preview: nothing will be changed.");
    // The overlay wraps the disk behind run_disk, not run_disk itself: start() points run_disk at
    // the overlay, and wrapping it would send calls round in a circle.
    notes.copies = std::make_unique<overlay_disk>(run_disk.target());
    if (!notes.copies->start(&run_disk)) {
        log_failure(messages, errno, "ERROR! Could not create the preview directory.");
        return step_failed;
    }
    notes.copies->pass_through(log_file_name);
    notes.previewing = true;
    return step_result::done();
}

void note_converted_source(preview_notes& notes, const std::string& path) {
    if (!notes.active()) return;
    // Sources converted in the order A, B, A are kept as A, B, so a path gets one diff.
    for (const std::string& known : notes.sources)
        if (known == path) return;
    notes.sources.push_back(path);
}

void note_record_written(preview_notes& notes, int record, std::string_view text) {
    if (notes.active()) notes.records.emplace_back(record, std::string(text));
}

void note_literal_kept(preview_notes& notes, std::string_view file, int line, const char* reason,
                       std::string_view text) {
    if (notes.active())
        notes.kept.push_back({std::string(file), line, reason, std::string(text)});
}

int finish_preview(preview_notes& notes, message_log& messages, const RunSettings& run_settings, int kind) {
    if (!notes.active()) return kind;
    std::string report;
    const bool built = build_report(*messages.disk, notes, run_settings, report);
    // The copies go, and the run's disk with them: the report reaches the tree.
    notes.copies->stop();
    if (!built) {
        log_error(messages, "ERROR! Could not read the converted files back.");
        kind = 2;
    } else if (!write_report(*messages.disk, report)) {
        log_failure(messages, errno, "ERROR! Could not write %s file.", preview_report_name);
        kind = 2;
    }
    // The overlay object remains, now inactive, so a second call returns its `kind` untouched;
    // previewing is left set for log_preview_end.
    notes.sources.clear();
    notes.records.clear();
    notes.kept.clear();
    return kind;
}

void log_preview_end(preview_notes& notes, message_log& messages) {
    if (!notes.previewing) return;
    notes.previewing = false;
    log_note(messages, "Preview only: nothing was changed. %s holds the changes.",
             preview_report_name);
}

}  // namespace kaldero
