/*
 * Turns a failed file operation into one red line for log and window, formatting the message
 * before the system's reason joins it.
 */
#include "screen/failure_line.h"

#include <cstdarg>
#include <string>

#include "platform/diagnostics.h"
#include "screen/console.h"
#include "screen/message_log.h"

namespace kaldero {

std::string with_reason(std::string line, int error_number) {
    if (error_number == 0) return line;
    // "Lost." and "Lost" both give 4; an empty line gives 0.
    const std::size_t end = !line.empty() && line.back() == '.' ? line.size() - 1 : line.size();
    line.insert(end, ": " + platform::error_text(error_number));
    return line;
}

void log_failure(message_log& log, int error_number, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    // Already formatted text, so a '%' in it is not read as a conversion.
    log_text(log, message_colour::red, message_kind::log_and_window,
             with_reason(text, error_number));
}

}  // namespace kaldero
