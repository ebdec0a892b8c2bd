// Reads the screen dump the program writes when KALDERO_SCREEN_DUMP names a file.
#pragma once

#include <string>
#include <vector>

namespace kaldero::testing {

struct screen_dump {
    std::vector<std::vector<std::string>> glyphs;  // [row][column], each a UTF-8 glyph
    std::vector<std::vector<int>> attributes;      // [row][column]
    bool valid = false;

    // The glyphs of `length` cells from (column, row), both counted from 1.
    std::string text_at(int column, int row, int length) const;
    int attribute_at(int column, int row) const;
    // The whole row as UTF-8.
    std::string row_text(int row) const;
};

// Parses the dump format: 25 lines of 80 glyphs, an empty line, 25 lines of 160 hex digits.
screen_dump parse_screen_dump(const std::string& bytes);

}  // namespace kaldero::testing
