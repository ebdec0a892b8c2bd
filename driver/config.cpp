/*
 * Fills the run's two directory settings from the first two lines of KALDERO.CFG, or from built-in
 * defaults when that file does not exist, and then draws the title screen. Both settings are plain
 * prefixes, so the text must already end in a separator when a file name is put behind it. The
 * check that a directory exists is a separate step, which loading the configuration does not run.
 */
#include "driver/config.h"

#include <cerrno>
#include <memory>
#include <string>

#include "common/run_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "common/text_files.h"
#include "screen/console.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"

namespace kaldero {

namespace {

constexpr const char* config_name = "KALDERO.CFG";
constexpr const char* bbs_version = "4.23";
constexpr const char* build_date = "Jan 20 1994";

// One configuration line, however long, without its line end; empty when there is none.
std::string read_config_line(text_reader& reader) {
    std::string line;
    // The result is not looked at: a missing line and a failed read can both give an empty string,
    // so the caller has to ask the reader's failed() afterwards.
    reader.read_whole_line(line);
    return line;
}

// The directories are prefixes: a name put behind "SRC" would be "SRCBBS.C".
void warn_missing_separator(message_log& messages, int line_number, const std::string& directory) {
    // An empty directory gets no note, since a bare file name put behind it is still a usable
    // name.
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return;
    log_note(messages,
             "%s line %d does not end with a backslash or a slash; file names are put right behind it.",
             config_name, line_number);
}

void use_default_directories(message_log& messages, RunSettings& run_settings) {
    beep();
    log_error(messages, "No KALDERO.CFG file found, using defaults,");
    log_error(messages, "see KALDERO.LOG for example config file.");
    log_only(messages, "Example KALDERO.CFG file:");
    log_only(messages, "C:\\WWIV\\GFILES\\   <----  GFILES dir");
    log_only(messages, "C:\\TC\\             <----  BBS *.C dir");
    // These end in a backslash because the separator check is made only on lines read from the
    // file.
    run_settings.gfiles_dir = "C:\\WWIV\\GFILES\\";
    run_settings.source_dir = "C:\\TC\\";
}

void draw_banner(console_screen& screen) {
    console_hide_cursor(screen);
    console_clear(screen);
    draw_box(screen, 3, 1, 79, 1, 24, 2);
    draw_box(screen, 14, 6, 74, 2, 7, 1);
    // %5.5s pads a shorter version to five characters and cuts a longer one there: "1.2" takes up
    // five columns, "1.2.345" shows as "1.2.3".
    print_at(screen, 11, 0, 12, 3, "KALDERO v%5.5s - string extraction for BBS sources", program_version);
    print_at(screen, 11, 0, 11, 4, "Moves the literals of C sources into .STR string files");
    print_at(screen, 11, 0, 20, 5, "Written by the KALDERO developers");
    print_at(screen, 11, 0, 21, 6, "Compiled for WWIV v%s on %s", bbs_version, build_date);
}

}  // namespace

step_result load_config(message_log& messages, RunSettings& run_settings) {
    // Cleared first, so a return before the reads leaves both empty instead of holding earlier
    // values.
    run_settings.source_dir.clear();
    run_settings.gfiles_dir.clear();
    if (reported_not_regular(messages, config_name)) return step_failed;
    std::unique_ptr<text_reader> reader = text_reader::open(*messages.disk, config_name);
    // Kept at once, because the file_exists call below may change errno before the failure is
    // logged.
    const int open_error = errno;
    if (reader) {
        // The order is fixed: a file with a single line sets gfiles_dir and leaves source_dir
        // empty.
        run_settings.gfiles_dir = read_config_line(*reader);
        run_settings.source_dir = read_config_line(*reader);
        reader->close();
        // Directories cut short by a failed read would send the run to the wrong files.
        if (reader->failed()) {
            log_failure(messages, reader->error(), "ERROR! Could not read %s file.", config_name);
            return step_failed;
        }
        warn_missing_separator(messages, 1, run_settings.gfiles_dir);
        warn_missing_separator(messages, 2, run_settings.source_dir);
    } else if (messages.disk->file_exists(config_name)) {
        // The defaults stand in for a missing file only, never for one that is there.
        log_failure(messages, open_error, "ERROR! Could not open %s file.", config_name);
        return step_failed;
    } else {
        use_default_directories(messages, run_settings);
    }
    draw_banner(*messages.screen);
    return step_result::done();
}

step_result require_directory(message_log& messages, const std::string& directory) {
    // An empty directory passes, as a blank configuration line gives one.
    if (directory.empty() || messages.disk->is_directory(directory)) return step_result::done();
    log_error(messages, "ERROR! Could not find directory %s.", directory.c_str());
    // A letter other than 0 adds a hint: 'D' names KALDERO_DRIVE_D. The step fails with or without
    // it.
    if (const char letter = platform::unmapped_drive(directory); letter != 0)
        log_error(messages, "Set KALDERO_DRIVE_%c to the directory of drive %c:.", letter, letter);
    return step_failed;
}

}  // namespace kaldero
