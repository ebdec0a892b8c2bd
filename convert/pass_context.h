// What a pass over a source works with besides the source itself: the pieces of the run it
// reads and changes, owned by the run and handed to each pass by reference.
#pragma once

#include <set>

#include "common/run_settings.h"
#include "convert/header_macros.h"
#include "convert/prescan.h"
#include "convert/replacements.h"
#include "convert/string_store.h"
#include "preview/preview.h"
#include "screen/message_log.h"
#include "text/candidate_filter.h"

namespace kaldero {

// The shape of store_string, for a reference store a test puts in its place.
using literal_store = int (*)(pass_context& pass, std::string_view text);

struct pass_context {
    const RunSettings& settings;
    const exclusion_lists& exclusions;
    string_index& strings;
    replacement_queue& replacements;
    preview_notes& preview;
    RunCounts& counts;
    strfile_table& strfiles;
    message_log& log;
    // What each moving literal is stored with: store_string, or a reference store a test puts
    // in its place to compare whole passes.
    literal_store store = store_string;
    // In a batch, the literals of the next sources placed ahead; none outside one.
    literal_prescan* prescan = nullptr;
    // What the run has read of the sources' headers; none: each pass reads them for itself.
    header_macros* headers = nullptr;
    // Blank records a source calls already: the store never fills them (none: every blank
    // record may be filled).
    const std::set<int>* called_blank = nullptr;

    // The run's disk, which the log holds.
    platform::disk& disk() const { return *log.disk; }
};

}  // namespace kaldero
