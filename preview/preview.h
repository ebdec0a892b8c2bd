// The /P run: everything a converting run does, on copies (see overlay_disk.h), and
// KALDERO.DIF telling what it would have changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "platform/disk.h"
#include "preview/overlay_disk.h"
#include "screen/message_log.h"

namespace kaldero {

inline constexpr const char* preview_report_name = "KALDERO.DIF";

struct kept_literal {
    std::string file;
    int line = 0;
    std::string reason;
    std::string text;
};

// What a /P run notes for KALDERO.DIF while it runs; one per run, empty outside a preview.
struct preview_notes {
    std::vector<std::string> sources;  // in the order first converted
    std::vector<std::pair<int, std::string>> records;
    std::vector<kept_literal> kept;
    bool previewing = false;  // from the moment the copies are on until the closing message
    std::unique_ptr<overlay_disk> copies;  // the run's disk while the copies are on
    bool active() const { return copies && copies->active(); }
};

// Says so on the screen and in the log, and turns the copies on: from then on the run's disk
// goes through them (notes.copies) over the disk it went to. Fails when the private directory
// cannot be made.
step_result start_preview(preview_notes& notes, message_log& messages, platform::forwarding_disk& run_disk);
// A source the conversion wrote (its path as the run spells it).
void note_converted_source(preview_notes& notes, const std::string& path);
// A record the run wrote into the string file.
void note_record_written(preview_notes& notes, int record, std::string_view text);
// A literal that stays in the source for a safety rule.
void note_literal_kept(preview_notes& notes, std::string_view file, int line, const char* reason,
                       std::string_view text);
// Removes the copies and writes KALDERO.DIF: the run's disk goes to the tree again. The run's exit
// code, or 2 when KALDERO.DIF could not be written (and that was reported).
int finish_preview(preview_notes& notes, message_log& messages, const RunSettings& run_settings, int kind);
// The closing message, in place of the reminder to recompile, once a preview started.
void log_preview_end(preview_notes& notes, message_log& messages);

}  // namespace kaldero
