#include "common/dos_text.h"
#include "driver/run_sequence.h"
#include "common/run_settings.h"

namespace kaldero {

namespace {

void select_batch(RunPlan& run_plan, const char* label) {
    run_plan.mode_label = label;
    run_plan.reinit_database = 0;
    run_plan.batch_run = 1;
    run_plan.target_path.clear();
}

// /E and /T work on the string file alone: no source is converted, no database kept.
void select_po_mode(RunPlan& run_plan, const char* label, int mode, const std::string& name) {
    run_plan.mode_label = label;
    run_plan.po_mode = mode;
    run_plan.po_path = name;
    run_plan.reinit_database = 0;
    run_plan.batch_run = 0;
    run_plan.all_files = 0;
    run_plan.target_path.clear();
}

void select_single_file(RunSettings& run_settings, RunPlan& run_plan, const std::string& name) {
    run_plan.mode_label = "Single File";
    // The name decides, not the directory: a source directory such as C:\TC.CUR\ holds ".C".
    // The file's own name is the one its pick-list line gives, "BBS.C" for /F:BBS and /F:BBS.C.
    run_settings.single_file_name = name.find(".C") == std::string::npos ? name + ".C" : name;
    run_plan.target_path = run_settings.source_dir + run_settings.single_file_name;
    run_plan.reinit_database = 0;
    run_plan.batch_run = 0;
}

// The long forms besides the DOS switches, compared in capitals as every argument is.
constexpr std::string_view dry_run_form = "--DRY-RUN";

}  // namespace

std::string switch_value(std::string_view argument) {
    // substr throws when its start lies beyond the end, as it would for the two characters of /A.
    if (argument.size() <= 3) return {};
    return std::string(argument.substr(3));
}

bool apply_switch(RunSettings& run_settings, RunPlan& run_plan, std::string argument) {
    argument = to_upper_ascii(std::move(argument));
    if (argument == dry_run_form) argument = "/P";
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
    const std::string value = switch_value(argument);

    switch (argument[1]) {
    case '?':
        run_settings.usage_wanted = 1;
        run_plan.batch_run = 0;
        run_plan.reinit_database = 0;
        run_plan.target_path.clear();
        run_plan.all_files = 0;
        return true;
    case 'A':
        select_batch(run_plan, "All Files");
        run_plan.all_files = 1;
        break;
    case 'C':
        run_settings.ignore_colors = 1;
        break;
    case 'E':
        select_po_mode(run_plan, "Export", 1, value);
        break;
    case 'F':
        if (argument.size() <= 3) {
            select_batch(run_plan, "Edited Files");
        } else {
            select_single_file(run_settings, run_plan, value);
        }
        break;
    case 'I':
        run_plan.mode_label = "Initialize";
        run_plan.reinit_database = 1;
        run_plan.target_path.clear();
        run_plan.batch_run = 0;
        run_plan.all_files = 0;
        break;
    case 'M':
        run_settings.strfile_name = value;
        if (value.find(".STR") == std::string::npos) run_settings.strfile_name += ".STR";
        break;
    case 'N':
        run_settings.strfile_number = read_switch_number(value);
        break;
    case 'P':
        run_settings.preview = 1;
        break;
    case 'R':
        run_plan.mode_label = "Report Mode";
        run_settings.report_mode = 1;
        break;
    case 'S': {
        int limit = read_switch_number(value) - 1;
        run_plan.size_limit = limit <= 0 ? 1 : limit;
        break;
    }
    case 'T':
        select_po_mode(run_plan, "Translate", 2, value);
        break;
    case 'U':
        run_settings.ignore_case = 1;
        break;
    default:
        return false;  // no letter of the table: the argument is no switch, and changes nothing
    }
    run_settings.usage_wanted = 0;
    return true;
}

information_request information_wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = to_upper_ascii(argv[i]);
        if (argument == "--VERSION") return information_request::version;
        if (argument == "--HELP" || argument == "-H") return information_request::help;
    }
    return information_request::none;
}

}  // namespace kaldero
