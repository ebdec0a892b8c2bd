#include "text/candidate_filter.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "preview/preview.h"
#include "driver/run_sequence.h"
#include "common/run_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/preview.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "screen/console.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"
#include "tracking/date_database.h"

namespace kaldero {

// Whether the screen is drawn on a terminal is settled once per process and stays; only what
// a run leaves behind is cleared. Armed faults and a fixed clock belong to the caller.
void reset_program_state() {
    platform::preview::stop();
    platform::screen::forget_scrolled();
    platform::screen::clear();
    platform::speaker::clear_recorded();
    platform::clear_pending_signal();
    platform::forget_directory_listings();
    platform::release_directory_locks();
}

}  // namespace kaldero
