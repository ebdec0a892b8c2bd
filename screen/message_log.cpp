#include "screen/message_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/diagnostics.h"
#include "platform/terminal.h"
#include "common/text_files.h"
#include "screen/console.h"

namespace kaldero {

namespace {

// Standard error is the one place left to say that the log, where every error goes, lacks lines.
void tell_log_failure(message_log& log, int error_number) {
    if (log.failure_told) return;
    log.failure_told = true;
    if (error_number == ELOOP || error_number == EMLINK)
        platform::error_line(std::string("kaldero: ") + log_file_name + " is a link; the run writes no file through a link.");
    else
        platform::error_line(std::string("kaldero: cannot write ") + log_file_name + ": " +
                             platform::error_text(error_number));
}

// What KALDERO.LOG as it is now owes before a line of its own can follow it (see message_log):
// a write cut short leaves part of a line at its end, and the next line must not continue it.
// One look at its last byte, when the log is opened. Nothing when that cannot be told: a line
// end too many would add an empty line.
const char* line_end_owed(platform::disk& on) {
    auto found = on.open(log_file_name, platform::open_mode::read);
    if (!found) return "";
    char last = '\n';
    const std::int64_t length = found->length();
    if (length > 0 && !(found->seek(length - 1) && found->read(&last, 1) == 1)) last = '\n';
    found->close();
    if (last == '\n') return "";
    return last == '\r' ? "\n" : "\r\n";
}

// A log that cannot be opened loses its lines but never stops the run; the next message tries
// again, so a passing problem (no handle left) costs only the lines sent meanwhile.
void ensure_log_open(message_log& log) {
    if (log.file) return;
    log.file = text_writer::open(*log.disk, log_file_name, platform::open_mode::append,
                                           line_end::crlf);
    if (!log.file) tell_log_failure(log, errno);
    if (!log.file) return;
    log.line_end_owed = line_end_owed(*log.disk);
    // A process ending through std::terminate still writes what was gathered.
    keep_for_terminate(log.file.get());
}

// A writer that failed once keeps its failure; the next message starts afresh, and finds how
// the file now ends.
void drop_failed_writer(message_log& log) {
    tell_log_failure(log, errno);
    log.file->close();
    log.file.reset();
}

// Gathered lines go out before they would fill the writer's chunk: its own write would cut
// a line from its line end.
constexpr std::size_t gathered_limit = 32 * 1024;

void append_to_log(message_log& log, int colour, std::string_view text) {
    if (!log.file) return;
    // The line and its end go out in one write (the writer holds them until flush), behind
    // the end of a line cut short before.
    const bool held = log.file->write_bytes(log.line_end_owed) && log.file->write(text) &&
                      log.file->write_bytes("\r\n");
    const bool now = log.gathering == 0 || colour == 4 || log.file->buffered() >= gathered_limit;
    if (!held || (now && !log.file->flush())) {
        drop_failed_writer(log);
        return;
    }
    // Owed no more: should the write of the line fail, the file is looked at again.
    log.line_end_owed = "";
}

void add_to_window(message_log& log, int colour, std::string_view text) {
    console_screen& screen = *log.screen;
    // The window's rows scroll on the screen; their cells are laid out only when shown.
    screen.scroll_in(colour, text);
    // The console as writing the rows from the bottom up, the oldest last, leaves it.
    const history_entry& oldest = screen.window().front();
    console_set_background(screen, 0);
    console_set_foreground(screen, oldest.colour);
    console_move_cursor(screen, console_screen::window_column + static_cast<int>(oldest.text.size()),
                        console_screen::window_top_row);
    platform::terminal::plain_line(text);
}

// What log_message and the named messages share: the text their arguments make, logged.
void log_arguments(message_log& log, message_colour colour, message_kind kind, const char* format,
                   va_list args) KALDERO_PRINTF_FORMAT(4, 0);
void log_arguments(message_log& log, message_colour colour, message_kind kind, const char* format,
                   va_list args) {
    log_text(log, colour, kind, format_text(format, args));
}

}  // namespace

void log_message(message_log& log, message_colour colour, message_kind kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_arguments(log, colour, kind, format, args);
    va_end(args);
}

void log_error(message_log& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_arguments(log, message_colour::red, message_kind::log_and_window, format, args);
    va_end(args);
}

void log_note(message_log& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_arguments(log, message_colour::yellow, message_kind::log_and_window, format, args);
    va_end(args);
}

void log_only(message_log& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_arguments(log, message_colour::black, message_kind::log_only, format, args);
    va_end(args);
}

void log_text(message_log& log, message_colour colour, message_kind kind, std::string_view text) {
    ensure_log_open(log);
    const bool both = kind == message_kind::log_and_window;
    if (both || kind == message_kind::log_only) append_to_log(log, static_cast<int>(colour), text);
    if (both || kind == message_kind::window_only) add_to_window(log, static_cast<int>(colour), text);
}

bool reported_not_regular(message_log& log, std::string_view path) {
    if (!log.disk->exists_but_not_regular(path)) return false;
    log_error(log, "ERROR! %s is not a regular file.", std::string(path).c_str());
    return true;
}

bool reported_link(message_log& log, std::string_view path) {
    if (!log.disk->is_link(path)) return false;
    log_error(log, "ERROR! %s is a link; the run writes no file through a link.", std::string(path).c_str());
    return true;
}

bool reported_in_the_way(message_log& log, std::string_view path, int error) {
    if (error != EEXIST) return false;
    log_error(log, "ERROR! %s is in the way; move it and run again.", std::string(path).c_str());
    return true;
}

gathered_log_lines::~gathered_log_lines() {
    if (--log_.gathering != 0) return;
    // Also on the way out of an exception, which must not meet a second one here.
    try {
        write_gathered_lines(log_);
    } catch (...) {
    }
}

void write_gathered_lines(message_log& log) {
    if (!log.file || log.file->buffered() == 0) return;
    if (!log.file->flush()) drop_failed_writer(log);
}

void close_log(message_log& log) {
    if (!log.file) return;
    log.file->close();
    log.file.reset();
}

void append_to_log_file(platform::disk& on, const std::string& text) {
    auto file = text_writer::open(on, log_file_name, platform::open_mode::append);
    if (!file) return;
    if (file->write_bytes(line_end_owed(on)) && file->write(text) && file->write("\n")) file->flush();
    file->close();
}

}  // namespace kaldero
