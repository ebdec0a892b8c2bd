// CFILES.DAT: the last-write date of every C file of the pick list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Position 0 is never used: entries occupy 1 to date_count (run_settings).
extern std::vector<date_entry> date_table;

// Reads CFILES.DAT into date_table; a missing one ends the run with kind 1.
void read_database();
// Writes CFILES.DAT from the pick list and the dates of its files.
void write_database();
void check_file_dates();
[[noreturn]] void recreate_database();

// The first entry read from CFILES.DAT for a pick-list line, found by name (ignoring letter
// case) wherever it stands; nothing when the line has none.
const date_entry* find_date_entry(std::string_view name);

void reset_date_table();

}  // namespace kaldero
