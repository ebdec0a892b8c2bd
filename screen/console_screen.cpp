// The screen's grid: cells compared as they are written, status fields held back, the message
// window laid out only when it is looked at.
#include "screen/console_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/screen.h"
#include "platform/terminal.h"

namespace kaldero {

namespace {

const console_screen::cell blank_cell{};

// The cells are few (a status field): up to 16 of them are copied as two words that may
// overlap (or as three bytes that may), which costs less than calls of memcpy and memset.
constexpr std::size_t short_field = 16;

[[gnu::always_inline]] inline void copy_short(std::uint8_t* to, const unsigned char* bytes, std::size_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n != 0) {
        // An empty view may have no data at all.
        to[0] = bytes[0];
        to[n / 2] = bytes[n / 2];
        to[n - 1] = bytes[n - 1];
    }
}

[[gnu::always_inline]] inline void fill_short(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n >= 8) {
        const std::uint64_t word = 0x0101010101010101ull * value;
        std::memcpy(to, &word, 8);
        std::memcpy(to + n - 8, &word, 8);
    } else if (n >= 4) {
        const std::uint32_t word = 0x01010101u * value;
        std::memcpy(to, &word, 4);
        std::memcpy(to + n - 4, &word, 4);
    } else if (n != 0) {
        to[0] = value;
        to[n / 2] = value;
        to[n - 1] = value;
    }
}

[[gnu::always_inline]] inline void copy_few(std::uint8_t* to, const void* from, std::size_t n) {
    if (n <= short_field)
        copy_short(to, static_cast<const unsigned char*>(from), n);
    else
        std::memcpy(to, from, n);
}

[[gnu::always_inline]] inline void fill_few(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n <= short_field)
        fill_short(to, value, n);
    else
        std::memset(to, value, n);
}

[[gnu::always_inline]] inline void fill_slot(console_screen::deferred_write& d, std::size_t offset, std::uint8_t attr,
                                             std::string_view bytes) {
    copy_few(d.bytes.data() + offset, bytes.data(), bytes.size());
    fill_few(d.attrs.data() + offset, attr, bytes.size());
}

// Fills a slot with a field of numbers: the prefix, the attribute of every cell and the numbers
// themselves. Of a short field (is_short: short_field cells at most) without any call of memcpy
// or memset.
[[gnu::always_inline]] inline void fill_numbers_slot(console_screen::deferred_write& slot, std::uint8_t attr, std::string_view prefix,
                                                     std::size_t numbers_size, numbers_format format,
                                                     int first_number, int second_number, bool is_short = false) {
    if (is_short) {
        copy_short(slot.bytes.data(), reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
        fill_short(slot.attrs.data(), attr, prefix.size() + numbers_size);
    } else {
        copy_few(slot.bytes.data(), prefix.data(), prefix.size());
        fill_few(slot.attrs.data(), attr, prefix.size() + numbers_size);
    }
    if (numbers_size != 0) {
        slot.format = format;
        slot.numbers_at = static_cast<int>(prefix.size());
        slot.first_number = first_number;
        slot.second_number = second_number;
    }
}

}  // namespace

void advance_pen(console_pen& pen, std::size_t written) {
    const long last_cell = static_cast<long>(console_screen::columns) * console_screen::rows - 1;
    long cell = static_cast<long>(pen.row - 1) * console_screen::columns + (pen.column - 1) + static_cast<long>(written);
    if (cell > last_cell) cell = last_cell;
    if (cell < 0) cell = 0;
    pen.column = static_cast<int>(cell % console_screen::columns) + 1;
    pen.row = static_cast<int>(cell / console_screen::columns) + 1;
}

void console_screen::mark(cell& c, std::uint8_t ch, std::uint8_t attr) {
    if (c.ch == ch && c.attr == attr) return;
    c.ch = ch;
    c.attr = attr;
    dirty_ = true;
}



// The numbers of the slot as the bytes they stand for.
void console_screen::make_numbers(deferred_write& d) {
    if (d.format == nullptr) return;
    char* out = reinterpret_cast<char*>(d.bytes.data()) + d.numbers_at;
    d.format(out, static_cast<std::size_t>(d.size - d.numbers_at), d.first_number, d.second_number);
    d.format = nullptr;
}

void console_screen::lay_out(deferred_write& d) {
    make_numbers(d);
    cell* target = grid_[static_cast<std::size_t>(d.first / columns)].data() + d.first % columns;
    for (int i = 0; i < d.size; ++i) mark(target[i], d.bytes[static_cast<std::size_t>(i)], d.attrs[static_cast<std::size_t>(i)]);
    std::memset(held_at_.data() + d.first, 0, static_cast<std::size_t>(d.size));
    d.size = 0;
    --deferred_count_;
}

void console_screen::lay_out_deferred() {
    for (std::size_t k = 0; k < deferred_limit && deferred_count_ != 0; ++k)
        if (deferred_[k].size != 0) lay_out(deferred_[k]);
}

// Every write held back is dropped unseen (the grid is blanked over them).
void console_screen::drop_deferred() {
    for (deferred_write& d : deferred_) d.size = 0;
    deferred_count_ = 0;
    held_at_.fill(0);
}

// Before a write to the linear cells [first, end): the writes held back that it reaches go
// into the grid first; the others stay held (they are apart from those and from the write, so
// their order among them all is free).
void console_screen::lay_out_deferred_under(long long first, long long end) {
    for (std::size_t k = 0; k < deferred_limit && deferred_count_ != 0; ++k) {
        deferred_write& d = deferred_[k];
        if (d.size != 0 && first < d.first + d.size && end > d.first) lay_out(d);
    }
}

// A free slot for the linear cells [first, end); the writes held back there go into the grid
// first.
console_screen::deferred_write& console_screen::new_slot(int first, int end) {
    lay_out_deferred_under(first, end);
    if (deferred_count_ == deferred_limit) lay_out_deferred();
    const int size = end - first;
    std::size_t k = 0;
    while (deferred_[k].size != 0) ++k;
    deferred_write& d = deferred_[k];
    d.first = first;
    d.size = size;
    d.format = nullptr;
    std::memset(held_at_.data() + first, static_cast<int>(k + 1), static_cast<std::size_t>(size));
    ++deferred_count_;
    return d;
}

void console_screen::lay_out_window() {
    lay_out_deferred();
    if (!window_.pending) return;
    window_.pending = false;
    for (int i = 0; i < static_cast<int>(message_history::capacity); ++i) {
        const history_entry& t = window_.texts[static_cast<std::size_t>(i)];
        const auto attr = static_cast<std::uint8_t>(t.colour & 0x8F);
        cell* row = grid_[static_cast<std::size_t>(window_top_row - 1 + i)].data() + (window_column - 1);
        const std::size_t shown = std::min(t.text.size(), static_cast<std::size_t>(window_width));
        for (std::size_t k = 0; k < static_cast<std::size_t>(window_width); ++k) {
            const bool in_text = k < shown;
            mark(row[k], in_text ? static_cast<std::uint8_t>(t.text[k]) : ' ', in_text ? attr : 0);
        }
    }
}

// Before a write to the linear cells [first, end): the window's texts go into the grid first
// where the write may reach them, so that the later write wins as it would have.
void console_screen::lay_out_window_under(long long first, long long end) {
    if (window_.pending && first < window_end_cell && end > window_first_cell) lay_out_window();
}

void console_screen::blank_grid() {
    for (auto& row : grid_)
        for (cell& c : row) mark(c, ' ', 0x07);
}

// Under the terminal's lock: the cells of put(), compared and changed one at a time (the status
// fields written for every line are a few cells long).
void console_screen::put_cells(int column, int row, std::uint8_t attr, std::string_view bytes) {
    const long long index = static_cast<long long>(row - 1) * columns + (column - 1);
    int r = static_cast<int>(index / columns);
    int c = static_cast<int>(index % columns);
    lay_out_deferred_under(index, index + static_cast<long long>(bytes.size()));
    lay_out_window_under(index, index + static_cast<long long>(bytes.size()));
    while (!bytes.empty() && r < rows) {
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(columns - c));
        cell* target = grid_[r].data() + c;
        for (std::size_t i = 0; i < n; ++i) mark(target[i], static_cast<std::uint8_t>(bytes[i]), attr);
        bytes.remove_prefix(n);
        c = 0;
        ++r;
    }
}

void console_screen::place_cursor(int column, int row) {
    column = column < 1 ? 1 : column > columns ? columns : column;
    row = row < 1 ? 1 : row > rows ? rows : row;
    if (cursor_.column == column && cursor_.row == row) return;
    cursor_.column = column;
    cursor_.row = row;
    if (cursor_.visible) dirty_ = true;
}


// A write from the first cell of slot d (held_at_ value `held`) up to the linear cell `end`, in
// its row, whose numbers change their length (a record number): the slot takes the write's
// cells, so that it need not be laid out. Cells it no longer covers go into the grid with what
// it held there; cells it gains must be held by no other slot. False when it cannot.
[[gnu::noinline]] bool console_screen::resize_slot(deferred_write& d, int held, int end) {
    const int old_end = d.first + d.size;
    if (end > old_end) {
        for (int i = old_end; i < end; ++i)
            if (held_at_[static_cast<std::size_t>(i)] != 0) return false;
        std::memset(held_at_.data() + old_end, held, static_cast<std::size_t>(end - old_end));
    } else {
        make_numbers(d);
        cell* target = grid_[static_cast<std::size_t>(d.first / columns)].data() + d.first % columns;
        for (int i = end - d.first; i < d.size; ++i)
            mark(target[i], d.bytes[static_cast<std::size_t>(i)], d.attrs[static_cast<std::size_t>(i)]);
        std::memset(held_at_.data() + end, 0, static_cast<std::size_t>(old_end - end));
    }
    d.size = end - d.first;
    return true;
}

// The slot that takes a write of `size` cells from (column, row), whose cells its caller then
// fills (all of them, or the part from `offset` on); nullptr when the write cannot be held
// back (it leaves its row, or reaches the message window) and goes into the grid at once.
// `patch` lets a write within the cells of a slot that holds more go into that slot.
[[gnu::always_inline]] inline console_screen::deferred_write* console_screen::slot_for(int column, int row, std::size_t size, bool patch,
                                                       std::size_t& offset) {
    if (column < 1 || row < 1 || row > rows || size == 0 || column - 1 + static_cast<long long>(size) > columns)
        return nullptr;
    const int first = (row - 1) * columns + (column - 1);
    const int end = first + static_cast<int>(size);
    if (first < window_end_cell && end > window_first_cell) return nullptr;
    offset = 0;
    if (const int held = held_at_[static_cast<std::size_t>(first)]; held != 0) {
        deferred_write& d = deferred_[static_cast<std::size_t>(held - 1)];
        // The same cells as a write held back: this one takes its place.
        if (d.first == first && d.size == static_cast<int>(size)) {
            d.format = nullptr;
            return &d;
        }
        // Cells within it: the later write wins them there.
        if (patch && end <= d.first + d.size) {
            offset = static_cast<std::size_t>(first - d.first);
            if (end > d.first + d.numbers_at) make_numbers(d);
            return &d;
        }
        if (d.first == first && resize_slot(d, held, end)) {
            d.format = nullptr;
            return &d;
        }
    }
    return &new_slot(first, end);
}

// The slot that holds exactly the cells of a short write (short_field cells at most) of `size`
// cells from (column, row) after which the pen stays within the row; nullptr for any other
// write (a write within the cells of a slot takes the general way: a few cells of another
// field, rarely written, that would make this way dearer). No slot reaches the message window
// (a slot is made only apart from it, and a new place of the window lays out them all).
[[gnu::always_inline]] inline console_screen::deferred_write* console_screen::same_cells_slot(int column, int row, std::size_t size) {
    if (static_cast<unsigned>(column - 1) >= static_cast<unsigned>(columns) ||
        static_cast<unsigned>(row - 1) >= static_cast<unsigned>(rows) || size == 0 || size > short_field ||
        size > static_cast<std::size_t>(columns - column))
        return nullptr;
    const int first = (row - 1) * columns + (column - 1);
    const int held = held_at_[static_cast<std::size_t>(first)];
    if (held == 0) return nullptr;
    deferred_write& d = deferred_[static_cast<std::size_t>(held - 1)];
    if (d.first != first || d.size != static_cast<int>(size)) return nullptr;
    d.format = nullptr;
    return &d;
}

// The pen and the cursor after a console write of `size` cells from (column, row).
[[gnu::always_inline]] inline void console_screen::move_pen(int column, int row, std::size_t size, std::uint8_t pen_attribute) {
    pen_.attribute = pen_attribute;
    pen_.column = column;
    pen_.row = row;
    advance_pen(pen_, size);
    place_cursor(pen_.column, pen_.row);
}

// move_pen() of a write after which the pen stays within its row (as same_cells_slot() found).
[[gnu::always_inline]] inline void console_screen::move_pen_within_row(int column, int row, std::size_t size,
                                                       std::uint8_t pen_attribute) {
    pen_.attribute = pen_attribute;
    pen_.column = column + static_cast<int>(size);
    pen_.row = row;
    place_cursor(pen_.column, row);
}

[[gnu::always_inline]] inline void console_screen::put_field(int column, int row, std::uint8_t attr, std::string_view bytes) {
    std::size_t offset = 0;
    if (deferred_write* slot = slot_for(column, row, bytes.size(), true, offset))
        fill_slot(*slot, offset, attr, bytes);
    else if (column >= 1 && row >= 1 && row <= rows)
        put_cells(column, row, attr, bytes);
}

[[gnu::always_inline]] inline void console_screen::put_numbers_field(int column, int row, std::uint8_t attr, std::string_view prefix,
                       std::size_t numbers_size, numbers_format format, int first_number, int second_number) {
    const std::size_t size = prefix.size() + numbers_size;
    std::size_t offset = 0;
    if (deferred_write* slot = slot_for(column, row, size, false, offset)) {
        fill_numbers_slot(*slot, attr, prefix, numbers_size, format, first_number, second_number);
    } else if (column >= 1 && row >= 1 && row <= rows) {
        std::string text(prefix);
        text.resize(size);
        format(text.data() + prefix.size(), numbers_size, first_number, second_number);
        put_cells(column, row, attr, text);
    }
}

// The general ways of put_deferred() and put_deferred_numbers(), apart from their quick way so
// that it saves no registers. Without a terminal no drawing thread shares the grid: no lock,
// and nothing to draw.
[[gnu::noinline]] void console_screen::put_deferred_generally(int column, int row, std::uint8_t attr, std::string_view bytes,
                                              std::uint8_t pen_attribute) {
    const auto guard = platform::terminal::lock();
    put_field(column, row, attr, bytes);
    move_pen(column, row, bytes.size(), pen_attribute);
    if (terminal_) platform::terminal::refresh_locked(false);
}

[[gnu::noinline]] void console_screen::put_deferred_numbers_generally(int column, int row, std::uint8_t attr,
                                                      std::string_view prefix, std::size_t numbers_size,
                                                      numbers_format format, int first_number,
                                                      int second_number, std::uint8_t pen_attribute) {
    const auto guard = platform::terminal::lock();
    put_numbers_field(column, row, attr, prefix, numbers_size, format, first_number, second_number);
    move_pen(column, row, prefix.size() + numbers_size, pen_attribute);
    if (terminal_) platform::terminal::refresh_locked(false);
}

// The quick way: a field of the same cells as the slot that holds them goes straight into it.
// False (and nothing done) when it does not.
[[gnu::always_inline]] inline bool console_screen::put_straight(int column, int row, std::uint8_t attr, std::string_view bytes,
                                                std::uint8_t pen_attribute) {
    deferred_write* slot = same_cells_slot(column, row, bytes.size());
    if (slot == nullptr) return false;
    copy_short(slot->bytes.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    fill_short(slot->attrs.data(), attr, bytes.size());
    move_pen_within_row(column, row, bytes.size(), pen_attribute);
    return true;
}

[[gnu::always_inline]] inline bool console_screen::put_numbers_straight(int column, int row, std::uint8_t attr,
                                                        std::string_view prefix, std::size_t numbers_size,
                                                        numbers_format format, int first_number, int second_number,
                                                        std::uint8_t pen_attribute) {
    deferred_write* slot = same_cells_slot(column, row, prefix.size() + numbers_size);
    if (slot == nullptr) return false;
    fill_numbers_slot(*slot, attr, prefix, numbers_size, format, first_number, second_number, true);
    move_pen_within_row(column, row, prefix.size() + numbers_size, pen_attribute);
    return true;
}

// The quick way with a terminal: under the lock, and followed by a frame when one is due.
[[gnu::noinline]] bool console_screen::put_deferred_drawn(int column, int row, std::uint8_t attr, std::string_view bytes,
                                          std::uint8_t pen_attribute) {
    const auto guard = platform::terminal::lock();
    if (!put_straight(column, row, attr, bytes, pen_attribute)) return false;
    platform::terminal::refresh_locked(false);
    return true;
}

[[gnu::noinline]] bool console_screen::put_deferred_numbers_drawn(int column, int row, std::uint8_t attr, std::string_view prefix,
                                                  std::size_t numbers_size, numbers_format format,
                                                  int first_number, int second_number, std::uint8_t pen_attribute) {
    const auto guard = platform::terminal::lock();
    if (!put_numbers_straight(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                              pen_attribute))
        return false;
    platform::terminal::refresh_locked(false);
    return true;
}

// A field written again over the cells it holds back (the run's usual case) goes straight into
// its slot; without a terminal no lock is needed nor a frame.
void console_screen::put_deferred(int column, int row, std::uint8_t attr, std::string_view bytes, std::uint8_t pen_attribute) {
    if (!terminal_) [[likely]] {
        if (put_straight(column, row, attr, bytes, pen_attribute)) [[likely]] return;
    } else if (put_deferred_drawn(column, row, attr, bytes, pen_attribute)) {
        return;
    }
    put_deferred_generally(column, row, attr, bytes, pen_attribute);
}

void console_screen::put_deferred_numbers(int column, int row, std::uint8_t attr, std::string_view prefix,
                          std::size_t numbers_size, numbers_format format, int first_number,
                          int second_number, std::uint8_t pen_attribute) {
    if (!terminal_) [[likely]] {
        if (put_numbers_straight(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                                 pen_attribute)) [[likely]]
            return;
    } else if (put_deferred_numbers_drawn(column, row, attr, prefix, numbers_size, format, first_number,
                                          second_number, pen_attribute)) {
        return;
    }
    put_deferred_numbers_generally(column, row, attr, prefix, numbers_size, format, first_number, second_number,
                                   pen_attribute);
}

void console_screen::put_and_place_cursor(int column, int row, std::uint8_t attr, std::string_view bytes,
                          int cursor_column, int cursor_row) {
    const auto guard = platform::terminal::lock();
    if (column >= 1 && row >= 1 && row <= rows) put_cells(column, row, attr, bytes);
    place_cursor(cursor_column, cursor_row);
    if (dirty_ && terminal_) platform::terminal::refresh_locked(false);
}

void console_screen::put(int column, int row, std::uint8_t attr, std::string_view bytes) {
    if (column < 1 || row < 1 || row > rows) return;
    const auto guard = platform::terminal::lock();
    put_cells(column, row, attr, bytes);
    if (dirty_ && terminal_) platform::terminal::refresh_locked(false);
}

void console_screen::scroll_in(int colour, std::string_view text) {
    const auto guard = platform::terminal::lock();
    history_entry& newest = window_.texts.make_newest();
    newest.text.assign(text.substr(0, static_cast<std::size_t>(window_width)));
    newest.colour = colour;
    window_.pending = true;
    if (terminal_) platform::terminal::refresh_locked(false);
}

void console_screen::forget_scrolled() {
    const auto guard = platform::terminal::lock();
    window_.texts = message_history{};
}

void console_screen::clear() {
    const auto guard = platform::terminal::lock();
    // Every cell is blanked: what the window's texts would have written is gone either way.
    window_.pending = false;
    drop_deferred();
    blank_grid();
    if (dirty_ && terminal_) platform::terminal::refresh_locked(false);
}

const console_screen::cell& console_screen::at(int column, int row) {
    if (column < 1 || column > columns || row < 1 || row > rows) return blank_cell;
    const auto guard = platform::terminal::lock();
    lay_out_window();
    return grid_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

void console_screen::set_cursor(int column, int row) {
    const auto guard = platform::terminal::lock();
    place_cursor(column, row);
}

void console_screen::show_cursor(bool visible) {
    const auto guard = platform::terminal::lock();
    if (cursor_.visible == visible) return;
    cursor_.visible = visible;
    dirty_ = true;
}

void console_screen::refresh(bool force) { platform::terminal::refresh(force); }

void console_screen::start() {
    terminal_ = platform::terminal::start();
    if (!terminal_) return;
    // The first frame clears the terminal and draws the whole grid.
    platform::terminal::attach(this);
    attached_ = true;
}

console_screen::~console_screen() {
    if (attached_) platform::terminal::detach(this);
}

void console_screen::finish() {
    {
        const auto guard = platform::terminal::lock();
        platform::terminal::finish_locked();
        if (terminal_) cursor_ = platform::terminal::cursor_wish{1, 24, true};
    }
    platform::terminal::write_screen_dump(dump());
}

const platform::terminal::grid& console_screen::take_frame(platform::terminal::cursor_wish& cursor) {
    lay_out_window();
    dirty_ = false;
    cursor = cursor_;
    return grid_;
}

std::string console_screen::dump() {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto guard = platform::terminal::lock();
    lay_out_window();
    std::string out;
    out.reserve(rows * (columns * 3 + 1) + 1 + rows * (columns * 2 + 1));
    for (const auto& row : grid_) {
        for (const cell& c : row) out += platform::screen::glyph(c.ch);
        out += '\n';
    }
    out += '\n';
    for (const auto& row : grid_) {
        for (const cell& c : row) {
            out += hex[c.attr >> 4];
            out += hex[c.attr & 0x0F];
        }
        out += '\n';
    }
    return out;
}

}  // namespace kaldero
