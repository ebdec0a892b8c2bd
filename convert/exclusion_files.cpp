/*
 * Gathers a text file's lines, in file order and unfiltered, into one exclusion_list.
 */
#include "convert/exclusion_files.h"

#include <string>
#include <vector>

#include "platform/text_files.h"

namespace kaldero {

std::optional<exclusion_list> read_exclusion_list(const char* list_file) {
    auto reader = platform::text_reader::open(list_file);
    if (!reader) return std::nullopt;
    std::vector<std::string> lines;
    std::string entry;
    while (reader->read_whole_line(entry)) lines.push_back(entry);
    reader->close();
    // The loop ends on a read error too, so without this check a list cut short would pass as
    // whole.
    if (reader->failed()) return std::nullopt;
    return exclusion_list(std::move(lines));
}

}  // namespace kaldero
