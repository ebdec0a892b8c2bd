// The /P run: everything a converting run does, on copies (see platform/preview.h), and
// KALDERO.DIF telling what it would have changed.
#pragma once

#include <string>
#include <string_view>

#include "common/step_result.h"

namespace kaldero {

inline constexpr const char* preview_report_name = "KALDERO.DIF";

// Says so on the screen and in the log, and turns the copies on; fails when the private
// directory cannot be made.
step_result start_preview();
// A source the conversion wrote (its path as the run spells it).
void note_converted_source(const std::string& path);
// A record the run wrote into the string file.
void note_record_written(int record, std::string_view text);
// A literal that stays in the source for a safety rule.
void note_literal_kept(std::string_view file, int line, const char* reason, std::string_view text);
// Writes KALDERO.DIF and removes the copies: the tree reads as itself again. The run's exit
// code, or 2 when KALDERO.DIF could not be written (and that was reported).
int finish_preview(int kind);
// The closing message, in place of the reminder to recompile, once a preview started.
void log_preview_end();
void reset_preview();

}  // namespace kaldero
