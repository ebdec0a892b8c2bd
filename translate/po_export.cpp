/*
 * Turns the run's string file into a PO template for translators. The names of functions that take
 * names and the uses of each record in the sources are gathered first, because the pass over the
 * records looks both up to write its notes and references. The whole template grows in memory and
 * reaches the disk in one write at the end, so a failure in any earlier step leaves an existing
 * output file as it was.
 */
#include <set>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "convert/exclusion_files.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "screen/status_screen.h"
#include "screen/failure_line.h"
#include "translate/output_file.h"
#include "translate/po_file.h"
#include "translate/source_calls.h"
#include "translate/translate.h"

namespace kaldero {

namespace {

// Functions whose arguments are names (of files, variables, keys) rather than texts for people.
constexpr const char* name_functions[] = {
    "open",   "fopen",   "sopen",   "creat",    "access",   "unlink",  "remove", "rename",
    "getenv", "putenv",  "strcmp",  "strncmp",  "stricmp",  "strnicmp", "strcmpi", "memcmp",
};

constexpr const char* function_list_name = "STR_FUNC.EXC";

// The names of the fixed table and of STR_FUNC.EXC; fails, said, when the list cannot be read.
step_result read_name_functions(message_log& messages, std::set<std::string>& names) {
    names.insert(std::begin(name_functions), std::end(name_functions));
    if (reported_not_regular(messages, function_list_name)) return step_failed;
    // The list is optional: without it the fixed table alone decides.
    if (!messages.disk->file_exists(function_list_name)) return step_result::done();
    std::optional<exclusion_list> list = read_exclusion_list(*messages.disk, function_list_name);
    if (!list) {
        log_error(messages, "ERROR! Could not read %s file.", function_list_name);
        return step_failed;
    }
    for (const std::string& line : list->lines(false))
        if (!line.empty()) names.insert(line);
    return step_result::done();
}

// The record length and count travel in the two X-Kaldero lines: a length of 80 and 500 records
// give "X-Kaldero-Record-Length: 80" and "X-Kaldero-Records: 500".
std::string header_text(const RunSettings& run_settings, int record_length, int count) {
    return "Project-Id-Version: " + run_settings.strfile_name +
           "\n"
           "PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"
           "Last-Translator: FULL NAME <EMAIL@ADDRESS>\n"
           "Language-Team: LANGUAGE <LL@li.org>\n"
           "Language: \n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n"
           "X-Kaldero-Record-Length: " +
           std::to_string(record_length) + "\nX-Kaldero-Records: " + std::to_string(count) + "\n";
}

// "used by fopen, strcmp: ..." when every use of the record is an argument of a name function.
std::string names_note(const std::vector<record_use>& uses, const std::set<std::string>& names) {
    std::vector<std::string> used_by;
    for (const record_use& use : uses) {
        // A single use outside the set makes the record a text to translate, so no note is given,
        // whatever its other uses are.
        if (!names.contains(use.function)) return {};
        // Each function is listed once, in order of first use: fopen, strcmp, fopen gives "used by
        // fopen, strcmp".
        if (std::find(used_by.begin(), used_by.end(), use.function) == used_by.end()) used_by.push_back(use.function);
    }
    std::string list;
    for (const std::string& f : used_by) list += (list.empty() ? "" : ", ") + f;
    return "used by " + list + ": a name, keep it as it is";
}

}  // namespace

std::string template_name(const std::string& strfile_name) { return with_extension(strfile_name, ".POT"); }

step_result export_po(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                      const std::string& output) {
    const int number = run_settings.strfile_number;
    std::set<std::string> names;
    if (step_result r = read_name_functions(messages, names); !r.went_through()) return r;
    record_uses uses;
    log_note(messages, "Reading in values for comparison.");
    if (step_result r = gather_record_uses(messages, run_settings, uses); !r.went_through()) return r;

    const int record_length = strfile_record_length(files, number);
    const int count = strfile_count(files, number);
    // In a PO file the header is the entry with an empty original, so only its flag and
    // translation are filled in; "fuzzy" marks it as still to be completed.
    po_entry header;
    header.flags.push_back("fuzzy");
    header.translation = header_text(run_settings, record_length, count);
    std::string text = po_entry_text(header);
    int exported = 0;
    const bool read = strfile_read_all(files, number, [&](int m, std::string_view record) {
        // Blank records get no entry, so the record numbers in the template can have gaps and
        // exported can end below count.
        if (record.empty()) return;
        status_show_string_operation(*messages.screen, 10, "Reading Line     %4d/%-4d", m, count);
        po_entry entry;
        // The limit counts bytes as the string file stores them, one for each code page 437
        // character. With a record length of 80 the note says 79, though the same text can take
        // more bytes in the template, where an é needs two.
        entry.extracted.push_back("record " + std::to_string(m) + ", at most " + std::to_string(record_length - 1) +
                                  " bytes");
        const auto found = uses.find(m);
        if (found == uses.end()) {
            entry.extracted.push_back("not called by any listed source");
        } else {
            if (std::string note = names_note(found->second, names); !note.empty()) entry.extracted.push_back(note);
            // Every use adds its own reference, such as MAIN.C:42, even when the record is noted
            // as a name.
            for (const record_use& use : found->second)
                entry.references.push_back(use.source + ":" + std::to_string(use.line));
        }
        // PO tells entries apart by context and original together. The record number as context
        // keeps records 3 and 9 separate when both hold the same text, and ties each translation
        // to its record.
        entry.context = std::to_string(m);
        entry.original = platform::cp437_to_utf8(record);
        text += po_entry_text(entry);
        ++exported;
    });
    // The entries gathered before a failed read are dropped with text, so no shortened template is
    // written.
    if (!read) {
        log_error(messages, "ERROR! Could not read %s file.", run_settings.strfile_name.c_str());
        return step_failed;
    }
    if (reported_not_regular(messages, output)) return step_failed;
    if (int error = 0; !write_whole_file(*messages.disk, output, text, &error)) {
        // An obstacle at the work name is reported first, since the general message names only the
        // output.
        if (!reported_in_the_way(messages, work_name_for(output), error))
            log_failure(messages, error, "ERROR! Could not create %s file.", output.c_str());
        return step_failed;
    }
    log_note(messages, "Records exported: %d", exported);
    log_note(messages, "Wrote %s.", output.c_str());
    return step_result::done();
}

}  // namespace kaldero
