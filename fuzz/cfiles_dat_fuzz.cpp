// CFILES.DAT and STR_FILE.LST of any bytes: reading keeps exactly the entries in front of the
// first line of another form, the date check survives any name, and the database written
// afterwards is always a complete one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "driver/run_end.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "tracking/date_database.h"

namespace kaldero::fuzzing {
namespace {

const std::string terminator = "0/0/0 0:0:0 ?END?";

// The lines as DOS text mode reads them: up to a Ctrl-Z, CR LF or LF as the line end.
std::vector<std::string> text_lines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
            continue;
        }
        line += bytes[i];
        pending = true;
    }
    if (pending) lines.push_back(line);
    return lines;
}

bool short_numbers(const std::string& line) {
    int run = 0;
    for (char c : line) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 9) return false;
    }
    return true;
}

// The entries the C library's scanner finds, up to the first line it cannot take or the
// terminator; false when a line is beyond what sscanf can judge the same way (a NUL byte, a
// number that would overflow), so the comparison stops there.
bool expected_entries(const std::vector<std::string>& lines, std::vector<date_entry>& entries) {
    for (const std::string& line : lines) {
        if (line.find('\0') != std::string::npos || !short_numbers(line)) return false;
        date_entry e;
        std::vector<char> name(line.size() + 1);
        if (std::sscanf(line.c_str(), "%u/%u/%u %u:%u:%u %s", &e.month, &e.day, &e.year, &e.hour,
                        &e.minute, &e.two_seconds, name.data()) != 7)
            return true;
        e.name = name.data();
        if (e.name == "?END?") return true;
        entries.push_back(e);
    }
    return true;
}

bool same_entry(const date_entry& a, const date_entry& b) {
    return a.month == b.month && a.day == b.day && a.year == b.year && a.hour == b.hour &&
           a.minute == b.minute && a.two_seconds == b.two_seconds && a.name == b.name;
}

// True when one of the names, in the source directory, is something other than a regular file
// (a directory such as "." names): the one reason checking or recording dates may end the run.
bool names_an_odd_file(const RunSettings& run_settings, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!name.empty() && platform::exists_but_not_regular(run_settings.source_dir + name)) return true;
    return false;
}

}  // namespace
}  // namespace kaldero::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace kaldero::fuzzing;
    enter_work_directory();
    write_file("SRC/BBS.C", "void main(void) {}\r\n");
    write_file("SRC/CHAT.C", "void chat(void) {}\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaldero;
    using namespace kaldero::fuzzing;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider provider(data, size);
    const bool single = provider.ConsumeBool();
    const std::string database = provider.ConsumeRandomLengthString(4096);
    std::string pick_list = provider.ConsumeRemainingBytesAsString();
    // Names climbing out of the work directory could reach devices that block on open.
    for (std::size_t at; (at = pick_list.find("..")) != std::string::npos;) pick_list.erase(at, 1);

    start_input();
    RunSettings run_settings;
    run_settings.source_dir = "SRC\\";
    if (single) run_settings.single_file_name = "BBS.C";
    write_file("CFILES.DAT", database);
    write_file("STR_FILE.LST", pick_list);
    remove_file("KALDERO.LOG");

    date_database dates;
    console_screen screen;
    message_log messages{screen, platform::host_disk()};
    if (const step_result read = read_database(dates, messages, run_settings); !read.went_through())
        fail("reading an existing database ended the run with kind " + std::to_string(read.exit_code()), input);
    require(dates.date_count == static_cast<int>(dates.date_table.size()) - 1,
            "date count disagrees with the table", input);
    std::vector<date_entry> expected;
    const bool comparable = expected_entries(text_lines(database), expected);
    if (comparable) {
        require(static_cast<int>(expected.size()) == dates.date_count,
                "kept " + std::to_string(dates.date_count) + " entries, not " +
                    std::to_string(expected.size()),
                input);
        for (std::size_t i = 0; i < expected.size(); ++i)
            require(same_entry(expected[i], dates.date_table[i + 1]), "entry " + std::to_string(i + 1) + " differs", input);
    } else {
        require(dates.date_count >= static_cast<int>(expected.size()), "entries before an odd line lost", input);
    }

    if (const step_result checked = check_file_dates(dates, messages, run_settings); !checked.went_through()) {
        std::vector<std::string> names;
        for (int i = 1; i <= dates.date_count; ++i) names.push_back(dates.date_table[i].name);
        require(checked.exit_code() == 2 && names_an_odd_file(run_settings, names), "checking dates ended the run", input);
        return 0;
    }
    for (int i = 1; i <= dates.date_count; ++i)
        require(dates.date_table[i].changed == 0 || dates.date_table[i].changed == 1, "changed mark is not 0 or 1", input);

    if (const step_result written = write_database(dates, messages, run_settings); !written.went_through()) {
        require(written.exit_code() == 2 && names_an_odd_file(run_settings, text_lines(pick_list)), "writing the database ended the run", input);
        return 0;
    }
    const std::string written = read_file("CFILES.DAT");
    require(written.size() >= terminator.size() &&
                written.compare(written.size() - terminator.size(), terminator.size(), terminator) == 0,
            "the new database does not end with its terminator", input);
    require(!file_exists("CFILES.TMP"), "work file of the database left behind", input);

    // One entry per pick list line naming a file; in a run over all files each takes the name
    // of its line.
    const auto lines = text_lines(written);
    const auto list_lines = text_lines(pick_list);
    require(lines.size() <= list_lines.size() + 1, "more entries than pick list lines", input);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        unsigned a, b, c, d, e, f;
        int name_at = 0;
        require(std::sscanf(lines[i].c_str(), "%u/%u/%u %u:%u:%u %n", &a, &b, &c, &d, &e, &f, &name_at) == 6 &&
                    name_at > 0,
                "a written entry does not parse", input);
        if (!single) {
            const std::string name = lines[i].substr(static_cast<std::size_t>(name_at));
            require(std::find(list_lines.begin(), list_lines.end(), name) != list_lines.end(),
                    "an entry names no line of the pick list", input);
        }
    }
    for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
        require(at > 0 && written[at - 1] == '\r', "a database line does not end with CR LF", input);
    return 0;
}
