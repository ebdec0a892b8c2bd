// The 80x25 text screen of a run: the grid of cells, the console's pen, the status fields held
// back and the eight-line message window, drawn on the terminal (platform/terminal.h).
//
// All writes go into the grid with the wrapping of a PC text screen. On a terminal the screen
// is the terminal's frame source: the terminal draws the cells that changed, and the screen's
// grid changes under the terminal's lock. One per run, in the run value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kaldero {

// Where the PC console's services write next and in which attribute, as a program's console
// keeps it: the attribute starts as 07 and the position at (1,1) with every program start.
struct console_pen {
    std::uint8_t attribute = 0x07;
    int column = 1;
    int row = 1;
};
// Moves the pen on behind `written` cells as a PC screen does: past column 80 to the next row,
// past the last cell it rests on the last cell, since nothing scrolls.
void advance_pen(console_pen& pen, std::size_t written);

struct history_entry {
    std::string text;  // at most 75 characters
    int colour = 0;
};

// The message window's last eight texts, read oldest first. A ring: the newest text takes the
// oldest's entry (and its memory), so a message moves none of the others.
class message_history {
public:
    static constexpr std::size_t capacity = 8;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = history_entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const history_entry*;
        using reference = const history_entry&;

        const_iterator() = default;
        const_iterator(const message_history* h, std::size_t i) : history_(h), index_(i) {}
        reference operator*() const { return (*history_)[index_]; }
        pointer operator->() const { return &(*history_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const message_history* history_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return capacity; }
    // i = 0 the oldest, capacity - 1 the newest.
    const history_entry& operator[](std::size_t i) const { return entries_[(oldest_ + i) % capacity]; }
    const history_entry& front() const { return entries_[oldest_]; }
    const history_entry& back() const { return (*this)[capacity - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, capacity}; }
    // The oldest entry, made the newest; the caller gives it its text and colour.
    history_entry& make_newest() {
        history_entry& entry = entries_[oldest_];
        oldest_ = (oldest_ + 1) % capacity;
        return entry;
    }

private:
    std::array<history_entry, capacity> entries_;
    std::size_t oldest_ = 0;
};

// Writes the `size` bytes that two numbers stand for in a field (exactly that many).
using numbers_format = void (*)(char* out, std::size_t size, int first, int second);

class console_screen final : public platform::terminal::frame_source {
public:
    static constexpr int columns = platform::terminal::columns;
    static constexpr int rows = platform::terminal::rows;
    using cell = platform::terminal::cell;
    // The message window: eight rows of 75 cells from (3,15), the newest text at the bottom.
    static constexpr int window_column = 3;
    static constexpr int window_top_row = 15;
    static constexpr int window_width = 75;

    console_screen() = default;
    console_screen(const console_screen&) = delete;
    console_screen& operator=(const console_screen&) = delete;
    ~console_screen();

    // Shown on the terminal from now on, when standard output is one (decided once per process).
    void start();
    bool drawing_to_terminal() const { return terminal_; }

    console_pen& pen() { return pen_; }
    // Writes bytes (code page 437 glyphs, control bytes shown as glyphs) from (column, row),
    // counted from 1, in attribute attr; past column 80 the text goes on at the next row, past the
    // last cell it stops.
    void put(int column, int row, std::uint8_t attr, std::string_view bytes);
    // put() and then set_cursor() in one step, as a console write that moves the cursor on.
    void put_and_place_cursor(int column, int row, std::uint8_t attr, std::string_view bytes,
                              int cursor_column, int cursor_row);
    // A console write of a field written far more often than it is seen (a line counter): the
    // pen goes to (column, row), moves on behind the bytes (advance_pen()) and takes
    // pen_attribute, and the cursor goes where the pen is. The cells may be held back until the
    // grid is drawn, dumped or read, or a later write reaches them, and then hold what the write
    // would have left; a later write of the same cells replaces it, and costs hardly more than
    // the pen's move.
    void put_deferred(int column, int row, std::uint8_t attr, std::string_view bytes,
                      std::uint8_t pen_attribute);
    // put_deferred() of prefix followed by the numbers_size bytes format makes of the two
    // numbers; while the field is held back they stay numbers, made into bytes only when the
    // cells are laid out, so that a counter rewritten for every line costs no formatting.
    void put_deferred_numbers(int column, int row, std::uint8_t attr, std::string_view prefix,
                              std::size_t numbers_size, numbers_format format, int first_number,
                              int second_number, std::uint8_t pen_attribute);
    // A text scrolls into the message window in its colour (attribute colour & 8F), cut to the
    // width; the window's rows scroll up one text at a time. A text costs the same however big
    // the window is: its cells are laid out only when the grid is drawn, dumped or read (at()),
    // or before a write that reaches them, and then hold what writing every row afresh at each
    // text would have left: its text in its attribute, the rest of the row blanks of attribute 00.
    void scroll_in(int colour, std::string_view text);
    // The window's texts, oldest first.
    const message_history& window() const { return window_.texts; }
    // Empties the window's texts; the grid keeps what it shows.
    void forget_scrolled();
    // Fills the grid with blanks of attribute 07.
    void clear();
    const cell& at(int column, int row);
    void set_cursor(int column, int row);
    void show_cursor(bool visible);
    // Draws what changed when the last drawing is long enough ago (or always with force). Without
    // a terminal, force sends the plain lines still queued.
    void refresh(bool force = false);
    // Draws the last changes, gives the terminal back (the grid's cells stay as they are) and
    // writes the KALDERO_SCREEN_DUMP file when that variable is set.
    void finish();
    // The grid as the dump file holds it: 25 lines of 80 UTF-8 characters, an empty line, 25
    // lines of 160 hexadecimal digits (attributes).
    std::string dump();

    // The terminal's side (under its lock).
    bool changed() const override { return dirty_ || pending_layout(); }
    const platform::terminal::grid& take_frame(platform::terminal::cursor_wish& cursor) override;

    // Writes put_deferred() and put_deferred_numbers() hold back, each within one row, none over
    // another nor over the message window, so that the order in which they go into the grid is
    // free. A slot holds the cells of one write and of later writes within its cells; held_at_
    // tells for each cell the slot that holds it (its index + 1, 0 for none), so that a field
    // written again finds its slot at once. The cells from numbers_at on may still be two
    // numbers that format makes into their bytes only when the slot is laid out.
    struct deferred_write {
        int first = 0;
        int size = 0;  // 0: the slot is free
        std::array<std::uint8_t, columns> bytes{};
        std::array<std::uint8_t, columns> attrs{};
        numbers_format format = nullptr;
        int numbers_at = 0;
        int first_number = 0;
        int second_number = 0;
    };

private:
    static constexpr std::size_t deferred_limit = 12;
    // The linear cells [first_cell, end_cell) of the message window, from its first row's first
    // cell to its last row's last.
    static constexpr long long window_first_cell = static_cast<long long>(window_top_row - 1) * columns + window_column - 1;
    static constexpr long long window_end_cell =
        static_cast<long long>(window_top_row - 2 + static_cast<int>(message_history::capacity)) * columns +
        window_column - 1 + window_width;

    struct scroll_window {
        message_history texts;
        // The grid does not show the last of them yet.
        bool pending = false;
    };

    void mark(cell& c, std::uint8_t ch, std::uint8_t attr);
    void make_numbers(deferred_write& d);
    void lay_out(deferred_write& d);
    void lay_out_deferred();
    void drop_deferred();
    void lay_out_deferred_under(long long first, long long end);
    deferred_write& new_slot(int first, int end);
    bool pending_layout() const { return window_.pending || deferred_count_ != 0; }
    void lay_out_window();
    void lay_out_window_under(long long first, long long end);
    void blank_grid();
    void put_cells(int column, int row, std::uint8_t attr, std::string_view bytes);
    void place_cursor(int column, int row);
    void after_change();
    bool resize_slot(deferred_write& d, int held, int end);
    deferred_write* slot_for(int column, int row, std::size_t size, bool patch, std::size_t& offset);
    deferred_write* same_cells_slot(int column, int row, std::size_t size);
    void move_pen(int column, int row, std::size_t size, std::uint8_t pen_attribute);
    void move_pen_within_row(int column, int row, std::size_t size, std::uint8_t pen_attribute);
    void put_field(int column, int row, std::uint8_t attr, std::string_view bytes);
    void put_numbers_field(int column, int row, std::uint8_t attr, std::string_view prefix,
                           std::size_t numbers_size, numbers_format format, int first_number, int second_number);
    void put_deferred_generally(int column, int row, std::uint8_t attr, std::string_view bytes,
                                std::uint8_t pen_attribute);
    void put_deferred_numbers_generally(int column, int row, std::uint8_t attr, std::string_view prefix,
                                        std::size_t numbers_size, numbers_format format, int first_number,
                                        int second_number, std::uint8_t pen_attribute);
    bool put_straight(int column, int row, std::uint8_t attr, std::string_view bytes, std::uint8_t pen_attribute);
    bool put_numbers_straight(int column, int row, std::uint8_t attr, std::string_view prefix,
                              std::size_t numbers_size, numbers_format format, int first_number,
                              int second_number, std::uint8_t pen_attribute);
    bool put_deferred_drawn(int column, int row, std::uint8_t attr, std::string_view bytes,
                            std::uint8_t pen_attribute);
    bool put_deferred_numbers_drawn(int column, int row, std::uint8_t attr, std::string_view prefix,
                                    std::size_t numbers_size, numbers_format format, int first_number,
                                    int second_number, std::uint8_t pen_attribute);

    platform::terminal::grid grid_{};
    console_pen pen_;
    platform::terminal::cursor_wish cursor_;
    bool terminal_ = false;
    bool attached_ = false;
    // A cell or the cursor changed since the last frame was taken.
    bool dirty_ = false;
    scroll_window window_;
    std::array<deferred_write, deferred_limit> deferred_{};
    std::size_t deferred_count_ = 0;
    std::array<std::uint8_t, static_cast<std::size_t>(rows) * columns> held_at_{};
};

}  // namespace kaldero
