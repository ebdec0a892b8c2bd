// CFILES.DAT: the last-write date of every C file of the pick list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "convert/replacements.h"
#include "platform/files.h"
#include "screen/message_log.h"

namespace kaldero {

struct date_entry {
    unsigned month = 0;
    unsigned day = 0;
    unsigned year = 0;         // year minus 1980
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned two_seconds = 0;
    int changed = 0;
    std::string name;
};

// What the run knows of CFILES.DAT; one per run.
struct date_database {
    // Position 0 is never used: entries occupy 1 to date_count.
    std::vector<date_entry> date_table = std::vector<date_entry>(1);
    int date_count = 0;
    // Set once CFILES.DAT has been read: a database made because there was none records every
    // file with its current date, whatever the run.
    bool database_read = false;
    // Set once check_file_dates has compared every entry with its file; `checked[i]` is the
    // file of entry i as it found it (nothing when it was not there).
    bool dates_checked = false;
    std::vector<std::optional<platform::file_version>> checked;
    // Sources the run left as they were on purpose (their paths in upper case): their lines keep
    // the dates they had.
    std::vector<std::string> dates_kept;
};

// Reads CFILES.DAT into the table; a missing one ends the run with kind 1, one that is there
// but cannot be read fails (kind 2).
step_result read_database(date_database& dates, message_log& messages, const RunSettings& run_settings);
// Writes CFILES.DAT from the pick list and the dates of its files; fails when it cannot (the old
// database is kept). `versions`: the sources this run converted or read, recorded with the
// dates of the versions it wrote or read, or as changed when they changed since.
step_result write_database(const date_database& dates, message_log& messages, const RunSettings& run_settings,
                           const std::vector<source_version>& versions = {});
// Marks the entries whose files changed since; fails when a file of them cannot be opened.
step_result check_file_dates(date_database& dates, message_log& messages,
                             const RunSettings& run_settings);
// /I: the run ends with kind 0 here; the end of the run writes the new database.
step_result recreate_database(message_log& messages, const RunSettings& run_settings);

// The first entry read from CFILES.DAT for a pick-list line, found by name wherever it stands:
// spelled exactly as the line, else ignoring letter case; nothing when the line has none.
const date_entry* find_date_entry(const date_database& dates, std::string_view name);

}  // namespace kaldero
