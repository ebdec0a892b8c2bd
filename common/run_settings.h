// The run's settings (what the switches and KALDERO.CFG settle), the plan of the run the
// switches settle, and the record of what a run counts and changes as it goes.
#pragma once

#include <string>

namespace kaldero {

// The version as the banner and the header of a converted file show it; CMake gives it.
inline constexpr const char* program_version = KALDERO_VERSION;

struct RunSettings {
    double start_time = 0;                // seconds since midnight when the run began
    std::string gfiles_dir;               // BBS data directory, a plain prefix
    std::string source_dir;               // BBS C source directory, a plain prefix
    std::string strfile_name = "MODS.STR";
    int strfile_number = 4;               // the N of get_stringx(N,M); valid 0 to 6
    int ignore_case = 0;                  // /U
    int ignore_colors = 0;                // /C
    int usage_wanted = 1;
    int report_mode = 0;                  // /R
    int preview = 0;                      // /P
    std::string single_file_name;         // "NAME.C" of a single-file run
};

// What a run counts and changes as it goes; one per run, in the run value.
struct RunCounts {
    int files_changed = 0;                // records written into the string file this run
    int file_lines = 0;                   // lines of the file under conversion
    int dup_count = 0;                    // per file: literals found in the string file
    int filled_count = 0;                 // per file: literals written into blank records
    int added_count = 0;                  // per file: literals appended
};

struct RunPlan {
    std::string mode_label;               // "All Files", "Edited Files", ... ; empty when unset
    int batch_run = 0;
    int all_files = 0;
    int reinit_database = 0;
    int size_limit = 3;
    std::string target_path;
    std::string staged_source_path;
    int po_mode = 0;                      // 1 for /E (export a PO template), 2 for /T (translate)
    std::string po_path;                  // the PO file of /E:NAME or /T:NAME
};

}  // namespace kaldero
