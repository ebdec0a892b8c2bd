#include "tracking/pick_list.h"

namespace kaldero {

namespace {
// Only a size for each read; lines are joined until their line end.
constexpr std::size_t read_piece = 4096;
}

bool read_whole_line(platform::text_reader& reader, std::string& line)
{
    line.clear();
    std::string piece;
    bool got_any = false;
    while (reader.read_line(piece, read_piece)) {
        got_any = true;
        line += piece;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return got_any;
}

}  // namespace kaldero
