// The terminal on Windows: the console.
//
// Where the console takes virtual-terminal sequences, the renderer's bytes go to it (as UTF-16,
// so that the console's code page does not matter) on its alternate screen, which it leaves at
// the end. Elsewhere the screen is drawn on a screen buffer of its own, made the active one at
// the start and handed back at the end, and the changed cells of each row go to it through
// WriteConsoleOutputW, each with its console attribute. Either way the console shows again at
// the end what it showed before the run. A drawing thread draws the frame the 30-a-second limit
// held back once its time has come, as on POSIX, and the whole screen again after the console's
// window changed its size; Windows has no job control, so nothing stops or continues the screen.
// When standard output is no console (redirected to a file or a pipe) the window's messages go
// to it as plain lines of UTF-8, the same bytes as on POSIX.
#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.h"
#include "platform/terminal_frames.h"
#include "platform/terminal_render.h"

namespace kaldero::platform::terminal {

namespace {

// What the drawing thread and the run's thread share, under the terminal's lock once the thread
// runs.
bool started = false;
// Set to wake the drawing thread.
HANDLE wake_event = nullptr;
// Standard output as the run found it, and the buffer the screen is drawn on.
HANDLE standard_output = INVALID_HANDLE_VALUE;
HANDLE buffer = INVALID_HANDLE_VALUE;
// Standard output is a console (in plain mode too: plain lines then go to it as UTF-16).
bool output_is_console = false;
bool sequences = false;  // the console takes virtual-terminal sequences
DWORD saved_mode = 0;    // standard output's console mode before the run
bool colour = true;
render::description term;
render::terminal_view view;  // what the sequences left on the buffer
grid shown{};                // what the cells written left on the buffer
bool shown_valid = false;
int cursor_visible = -1;
// The screen is to be taken again before the next frame (after a give-back).
bool reactivate = false;
bool thread_quit = false;
std::atomic<int> release_requested{0};
std::atomic<int> given_back{0};
std::thread drawing_thread;

bool output_gone = false;

// The console's alternate screen, entered and left; attributes reset and the cursor shown
// before it is left.
constexpr std::string_view enter_sequence = "\x1b[?1049h";
constexpr std::string_view leave_sequence = "\x1b[0m\x1b[?25h\x1b[?1049l";

long long monotonic_ms() { return static_cast<long long>(GetTickCount64()); }

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// UTF-8 bytes to a console as UTF-16, or as they are to a file or a pipe.
void write_out(HANDLE handle, bool console, std::string_view utf8) {
    if (output_gone || utf8.empty()) return;
    if (console) {
        const std::wstring text = wide(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    while (!utf8.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) || written == 0) {
            if (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE) output_gone = true;
            return;
        }
        utf8.remove_prefix(written);
    }
}

void place_console_cursor(const cursor_wish& wish) {
    if (wish.visible) {
        COORD at{static_cast<SHORT>(wish.column - 1), static_cast<SHORT>(wish.row - 1)};
        SetConsoleCursorPosition(buffer, at);
    }
    const int visible = wish.visible ? 1 : 0;
    if (cursor_visible == visible) return;
    CONSOLE_CURSOR_INFO info{25, wish.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(buffer, &info);
    cursor_visible = visible;
}

// The changed cells of each row, one write per row.
void write_cells(const grid& want) {
    CHAR_INFO row_cells[columns];
    for (int r = 0; r < rows; ++r) {
        render::changed_span span{0, columns - 1};
        if (shown_valid) span = render::changed_cells(want, shown, r);
        if (span.first > span.last) continue;
        const int count = span.last - span.first + 1;
        for (int i = 0; i < count; ++i) {
            const cell& c = want[static_cast<std::size_t>(r)][static_cast<std::size_t>(span.first + i)];
            row_cells[i].Char.UnicodeChar = static_cast<WCHAR>(render::console_character(c.ch));
            row_cells[i].Attributes = render::console_attribute(c.attr, colour);
        }
        SMALL_RECT region{static_cast<SHORT>(span.first), static_cast<SHORT>(r), static_cast<SHORT>(span.last),
                          static_cast<SHORT>(r)};
        WriteConsoleOutputW(buffer, row_cells, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &region);
        shown[static_cast<std::size_t>(r)] = want[static_cast<std::size_t>(r)];
    }
    shown_valid = true;
}

// The host's part of the terminal, under its lock.

void draw(const grid& cells, const cursor_wish& cursor) {
    if (reactivate) {
        if (sequences)
            write_out(buffer, true, enter_sequence);
        else
            SetConsoleActiveScreenBuffer(buffer);
        reactivate = false;
    }
    if (sequences) {
        std::string out;
        render::draw(cells, cursor, term, view, out);
        write_out(buffer, true, out);
    } else {
        write_cells(cells);
        place_console_cursor(cursor);
    }
}

void forget_shown() {
    view = render::terminal_view{};
    shown_valid = false;
    cursor_visible = -1;
    reactivate = true;
}

void take_notes(bool& redraw) {
    if (given_back.load(std::memory_order_relaxed) != 0 && given_back.exchange(0) != 0) {
        forget_shown();
        redraw = true;
    }
}

void wake_drawing_thread() {
    if (wake_event != nullptr) SetEvent(wake_event);
}

// Plain lines go where standard output is at the time of writing, as descriptor 1 on POSIX: a
// run that never took the screen has them too, and so has an output redirected since.
void write_plain(std::string_view utf8) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool console = out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) != 0;
    write_out(out, console, utf8);
}

// The console shows again what it showed before the run.
void give_back_console() {
    if (sequences) {
        write_out(buffer, true, leave_sequence);
        SetConsoleMode(standard_output, saved_mode);
    } else {
        SetConsoleActiveScreenBuffer(standard_output);
    }
}

terminal_frames the_frames{{draw, give_back_console, forget_shown, take_notes, wake_drawing_thread, write_plain,
                            monotonic_ms}};

// The console's window as last seen: a resize draws the whole screen again, as on POSIX (a
// console sends no signal for it, so the drawing thread looks at least a few times a second).
SHORT window_width = 0;
SHORT window_height = 0;
constexpr int resize_look_ms = 250;

void look_for_resize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
    const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (width == window_width && height == window_height) return;
    const bool seen_before = window_width != 0;
    window_width = width;
    window_height = height;
    if (!seen_before) return;
    view.shown_valid = false;
    shown_valid = false;
    the_frames.redraw = true;
}

int serve_requests() {
    if (given_back.load() != 0) return -1;
    if (release_requested.exchange(0) != 0) the_frames.hand_back();
    if (the_frames.owned) look_for_resize();
    return the_frames.serve_held_back();
}

// Until woken, or the time is up; an idle thread still looks for a resize now and then.
void wait_for_wake(int timeout_ms) {
    WaitForSingleObject(wake_event, static_cast<DWORD>(timeout_ms < 0 ? resize_look_ms : timeout_ms));
}

void drawing_thread_main() { the_frames.drawing_rounds(thread_quit, serve_requests, wait_for_wake); }

void stop_drawing_thread() {
    the_frames.stop_drawing(drawing_thread, thread_quit);
    if (wake_event != nullptr) CloseHandle(wake_event);
    wake_event = nullptr;
}

struct at_exit {
    ~at_exit() {
        stop_drawing_thread();
        the_frames.flush_plain();
        if (the_frames.terminal && the_frames.owned) give_back_console();
    }
} at_exit_guard;

// The console's window is at least 80x25 (a size it does not report counts as large enough).
bool console_large_enough(HANDLE handle) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle, &info)) return true;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    return width >= columns && height >= rows;
}

}  // namespace

namespace render {

// Windows consoles know no parameterised descriptions: the ANSI cursor address serves.
std::string expand_parameters(const std::string&, int, int) { return {}; }

description describe_terminal(bool with_colour) { return ansi_description(with_colour); }

}  // namespace render

terminal_frames& frames() { return the_frames; }

bool start() {
    if (started) return the_frames.terminal;
    started = true;
    standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A file or a pipe has no console mode: plain lines.
    output_is_console = standard_output != INVALID_HANDLE_VALUE && standard_output != nullptr &&
                        GetConsoleMode(standard_output, &mode) != 0;
    const char* term_name = std::getenv("TERM");
    if (!output_is_console || (term_name != nullptr && std::strcmp(term_name, "dumb") == 0)) return false;
    if (!console_large_enough(standard_output)) {
        static const char note[] = "kaldero: terminal smaller than 80x25, writing plain lines\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), note, sizeof note - 1, &written, nullptr);
        return false;
    }
    saved_mode = mode;
    sequences = SetConsoleMode(standard_output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (sequences) {
        buffer = standard_output;
        write_out(buffer, true, enter_sequence);
    } else {
        buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (buffer == INVALID_HANDLE_VALUE) return false;
        if (!SetConsoleActiveScreenBuffer(buffer)) {
            CloseHandle(buffer);
            buffer = INVALID_HANDLE_VALUE;
            return false;
        }
    }
    const char* no_colour = std::getenv("NO_COLOR");
    colour = no_colour == nullptr || *no_colour == '\0';
    term = render::describe_terminal(colour);
    the_frames.terminal = true;
    the_frames.owned = true;
    view = render::terminal_view{};
    shown_valid = false;
    cursor_visible = -1;
    the_frames.redraw = true;
    wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    try {
        thread_quit = false;
        if (wake_event != nullptr) {
            drawing_thread = std::thread(drawing_thread_main);
            the_frames.drawing_thread = true;
        }
    } catch (...) {
        // Without the thread the run draws its frames itself, only none behind its back.
    }
    return true;
}

// From the console's control handler, a thread of its own.
void hand_back_from_signal() {
    release_requested = 1;
    wake_drawing_thread();
}

void restore_terminal_from_signal() {
    if (!the_frames.terminal) return;
    given_back = 1;
    give_back_console();
}

void reset_for_tests() {
    stop_drawing_thread();
    the_frames.flush_plain();
    if (the_frames.terminal && the_frames.owned) give_back_console();
    if (buffer != INVALID_HANDLE_VALUE && buffer != standard_output) CloseHandle(buffer);
    buffer = INVALID_HANDLE_VALUE;
    the_frames.reset();
    started = false;
    output_is_console = false;
    sequences = false;
    term = render::description{};
    view = render::terminal_view{};
    shown_valid = false;
    cursor_visible = -1;
    reactivate = false;
    window_width = 0;
    window_height = 0;
    release_requested = 0;
    given_back = 0;
    output_gone = false;
}

}  // namespace kaldero::platform::terminal
