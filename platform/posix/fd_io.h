// Whole reads and writes on a file descriptor, for the POSIX host code's own files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kaldero::platform {

// Writes all bytes unless the system refuses; a zero-byte write counts as a full disk. With an
// offset the bytes go there (pwrite: one call instead of a seek and a write), else to the
// file's position.
bool write_all(int fd, const char* data, std::size_t size, off_t offset = -1);

// Appends every byte from the file's position to its end; false on a read error.
bool read_all(int fd, std::string& bytes);

}  // namespace kaldero::platform
