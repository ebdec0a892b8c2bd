/*
 * Turns the text of a screen dump into a grid of glyphs and a grid of attributes, then answers
 * look-ups by cells counted from 1. Parsing stops at the first line of the wrong shape and returns
 * the rows read so far with valid still false. Look-ups outside those rows throw
 * std::out_of_range.
 */
#include "tests/support/screen_dump.h"

#include <sstream>

namespace kaldero::testing {

namespace {

std::vector<std::string> split_glyphs(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // The lead byte gives the length: 0xE2 is below 0xF0, so that glyph takes three bytes.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

screen_dump parse_screen_dump(const std::string& bytes) {
    screen_dump dump;
    std::istringstream in(bytes);
    std::string line;
    for (int row = 0; row < 25; ++row) {
        if (!std::getline(in, line)) return dump;
        auto cells = split_glyphs(line);
        if (cells.size() != 80) return dump;
        dump.glyphs.push_back(cells);
    }
    if (!std::getline(in, line) || !line.empty()) return dump;
    for (int row = 0; row < 25; ++row) {
        if (!std::getline(in, line) || line.size() != 160) return dump;
        std::vector<int> attrs;
        // Column 3 reads characters 6 and 7; "1F" there gives 31.
        for (int col = 0; col < 80; ++col) attrs.push_back(std::stoi(line.substr(col * 2, 2), nullptr, 16));
        dump.attributes.push_back(attrs);
    }
    dump.valid = true;
    return dump;
}

std::string screen_dump::text_at(int column, int row, int length) const {
    std::string out;
    // Cells past column 80 are dropped: length 10 from column 78 gives three.
    for (int c = column; c < column + length && c <= 80; ++c) out += glyphs.at(row - 1).at(c - 1);
    return out;
}

int screen_dump::attribute_at(int column, int row) const {
    return attributes.at(row - 1).at(column - 1);
}

std::string screen_dump::row_text(int row) const { return text_at(1, row, 80); }

}  // namespace kaldero::testing
