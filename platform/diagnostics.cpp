/*
 * Sends single lines straight to the two standard descriptors with write, past stdio's buffers,
 * going on after a short write or a signal.
 */
#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>

namespace kaldero::platform {

namespace {

void line_to(int fd, std::string_view text) {
    // Text and line end share one buffer, so a complete write keeps them together.
    std::string line(text);
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void error_line(std::string_view text) { line_to(STDERR_FILENO, text); }

void output_line(std::string_view text) { line_to(STDOUT_FILENO, text); }

std::string last_error_text() { return error_text(errno); }

}  // namespace kaldero::platform
