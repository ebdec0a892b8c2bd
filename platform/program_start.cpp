/*
 * Drops the state an earlier run in this process left behind, with one reset call for each kind.
 */
#include "platform/program_start.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/speaker.h"

namespace kaldero::platform {

void start_afresh() {
    speaker::clear_recorded();
    clear_stop_request();
    forget_directory_listings();
    release_directory_locks();
    forget_work_record();
}

}  // namespace kaldero::platform
