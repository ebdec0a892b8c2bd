/*
 * Gathers the lines of a list file in order and builds the exclusion_list only once the reader
 * reports no failure.
 */
#include "convert/exclusion_files.h"

#include <string>
#include <vector>

#include "common/text_files.h"

namespace kaldero {

std::optional<exclusion_list> read_exclusion_list(platform::disk& on, const char* list_file, message_log* messages) {
    auto reader = text_reader::open(on, list_file);
    if (!reader) return std::nullopt;
    std::vector<std::string> lines;
    std::string entry;
    for (int line = 1; reader->read_whole_line(entry); ++line) {
        if (entry.empty()) continue;
        if (messages && (entry.back() == ' ' || entry.back() == '\t'))
            log_note(*messages, "%s line %d ends with a blank.", list_file, line);
        lines.push_back(entry);
    }
    reader->close();
    // Checked after the loop, so lines gathered before a failure are dropped, not returned as a
    // shorter list.
    if (reader->failed()) return std::nullopt;
    return exclusion_list(std::move(lines));
}

}  // namespace kaldero
