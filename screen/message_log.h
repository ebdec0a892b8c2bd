// Every message of the program: KALDERO.LOG and the eight-line message window.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/printf_format.h"
#include "platform/text_files.h"
#include "screen/message_kinds.h"

namespace kaldero {

inline constexpr const char* log_file_name = "KALDERO.LOG";

struct history_entry {
    std::string text;  // at most 75 characters
    int colour = 0;
};

// The window's last eight texts, read oldest first. A ring: the newest text takes the oldest's
// entry (and its memory), so a message moves none of the others.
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

// The run's messages: the log file, held open for the whole run (opening it for every message
// would cost more than the message; each line is flushed, so it is on disk, in the OS, when
// log_message returns, unless lines are gathered: see gathered_log_lines), and the texts of the
// message window. One per run, in the run value.
struct message_log {
    std::unique_ptr<platform::text_writer> file;
    // While above 0, the file's lines wait in its writer and go out together.
    int gathering = 0;
    // Set once the operator has been told that the log loses lines; told once a run.
    bool failure_told = false;
    // What the file owes before its next line, as found when it was opened: "" when it ends with
    // a line end (or is empty), "\n" when a line end was cut after its CR, "\r\n" when it ends
    // inside a line (a write cut short, in this run or an earlier one).
    const char* line_end_owed = "";
    message_history history;
};

void log_message(message_log& log, message_colour colour, message_kind kind, const char* format, ...)
    KALDERO_PRINTF_FORMAT(4, 5);
// The same for a text already put together (no format: a '%' in it is shown as it is).
void log_text(message_log& log, message_colour colour, message_kind kind, std::string_view text);
// The messages most lines are: an error (red) and a note (yellow), each to the log and the
// window, and a line for the log file alone.
void log_error(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);
void log_note(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);
void log_only(message_log& log, const char* format, ...) KALDERO_PRINTF_FORMAT(2, 3);

// A path that names a directory, FIFO, device or socket: says so ("ERROR! ... is not a regular
// file.") and gives true. Only regular files are read or written.
bool reported_not_regular(message_log& log, std::string_view path);
// A path that is a symbolic link or a file with a second name, where the run writes a file in
// place: says so ("ERROR! ... is a link; ...") and gives true.
bool reported_link(message_log& log, std::string_view path);
// A work file the run could not make because `error` is EEXIST: something not the run's own
// stands at its name. Says so ("ERROR! ... is in the way; ...") and gives true.
bool reported_in_the_way(message_log& log, std::string_view path, int error);

// While one lives, the lines for the log file are gathered in its writer and go to the file in
// one write: when the last one ends, at write_gathered_lines, when a red line (an error)
// comes, and when some 32 KiB have gathered. The window shows every message at once as ever.
// The converting thread gathers during a pass and a batch, and writes what it gathered before
// a converted file takes its source's place: a kill loses only lines about files not yet in
// place.
class gathered_log_lines {
public:
    explicit gathered_log_lines(message_log& log) : log_(log) { ++log_.gathering; }
    gathered_log_lines(const gathered_log_lines&) = delete;
    gathered_log_lines& operator=(const gathered_log_lines&) = delete;
    ~gathered_log_lines();

private:
    message_log& log_;
};

// The lines gathered so far to the log file, in one write. A write that fails loses them, as a
// failed line does: the log is opened again for the next message.
void write_gathered_lines(message_log& log);

// Closes the log file (it is kept open in append mode during the run).
void close_log(message_log& log);

// One line appended to KALDERO.LOG directly, for the end of a process that can no longer reach
// its run (an exception nothing expected).
void append_to_log_file(const std::string& text);

}  // namespace kaldero
