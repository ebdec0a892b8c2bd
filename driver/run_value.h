// One run of the program as a value: what the run owns and changes, made fresh by the run
// sequence for every run and handed by reference to the parts that work with it. A second run
// in the same process (the tests) is a second value.
#pragma once

#include <set>

#include "common/run_settings.h"
#include "convert/pass_context.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "platform/disk.h"
#include "preview/preview.h"
#include "screen/console_screen.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"
#include "tracking/date_database.h"

namespace kaldero {

struct run_value {
    // The disk every file operation of the run goes through: the host's, unless a test or the
    // /P run hands in another (disk.forward_to). The log and the string files hold it.
    platform::forwarding_disk disk{platform::host_disk()};
    // What the switches and KALDERO.CFG settle at the start of the run; read-only after.
    RunSettings settings;
    RunPlan plan;
    // The 80x25 screen: the status fields and the message window.
    console_screen screen;
    message_log log{screen, disk};
    strfile_table strfiles{disk};
    exclusion_lists exclusions;
    string_index strings;
    replacement_queue replacements{settings, strfiles, log};
    preview_notes preview;
    date_database dates;
    RunCounts counts;
    header_macros headers{disk};
    // Blank records the listed sources call: they stay blank.
    std::set<int> called_blank;
    // The pieces a pass over a source works with.
    pass_context pass{settings, exclusions, strings, replacements, preview, counts, strfiles, log, store_string,
                      nullptr, &headers, &called_blank};

    run_value() = default;
    run_value(const run_value&) = delete;
    run_value& operator=(const run_value&) = delete;
};

}  // namespace kaldero
