/*
 * Repeats read and write calls, which may move fewer bytes than asked or be interrupted by a
 * signal, until the whole transfer is done or fails with the reason in errno.
 */
#include "platform/posix/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace kaldero::platform {

bool write_all(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        // A negative offset stays as it is, since write moves the file's position itself.
        if (offset >= 0) offset += n;
    }
    return true;
}

bool read_all(int fd, std::string& bytes) {
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace kaldero::platform
