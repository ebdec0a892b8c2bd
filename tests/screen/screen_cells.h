// Reading the screen grid back in the screen tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/console_screen.h"

namespace kaldero::testing {

// The characters of `length` cells from (column, row) on, following the screen's wrapping.
inline std::string cells_text(console_screen& screen, int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        const int cell = (row - 1) * console_screen::columns + (column - 1) + i;
        text += static_cast<char>(screen.at(cell % console_screen::columns + 1,
                                                       cell / console_screen::columns + 1)
                                      .ch);
    }
    return text;
}

// The attributes of `length` cells of one row from `column` on.
inline std::vector<std::uint8_t> cells_attributes(console_screen& screen, int column, int row, int length) {
    std::vector<std::uint8_t> attributes;
    for (int i = 0; i < length; ++i)
        attributes.push_back(screen.at(column + i, row).attr);
    return attributes;
}

// The screen as a new one starts, in the same place: what points to it (a log) still does.
inline void renew(console_screen& screen) {
    std::destroy_at(&screen);
    std::construct_at(&screen);
}

inline std::vector<std::uint8_t> same_attribute(std::uint8_t attr, int length) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(length), attr);
}

// Fills a rectangle with a marker so that a test can see which cells were left alone.
inline void fill_cells(console_screen& screen, int left, int right, int top, int bottom, char marker) {
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            screen.put(column, row, 0x07, std::string(1, marker));
}

}  // namespace kaldero::testing
