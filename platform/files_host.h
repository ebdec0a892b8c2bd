// What each host's files.cpp gives the file logic both hosts share (files_shared.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kaldero::platform {

// What the path names, links followed; false with
// errno set when it cannot be told.
bool stat_looked_at(std::string_view dos_path, entry_facts& facts);
// Seconds since 1970 (UTC) as the local date and time.
std::tm local_time(std::int64_t seconds);
// Pushes a directory's entries to the disk.
bool flush_host_directory(const std::string& dir);
// The whole host path of the path's directory, to be pushed later.
std::string directory_to_note(std::string_view dos_path);
// The host's calls on an open file's handle, errno set where they fail. host_write writes
// every byte (a write of none counts as a full disk), at `offset` or, when it is negative, at
// the file's position; host_read gives the bytes read, 0 at the end, -1 on an error.
long host_read(std::intptr_t handle, void* buffer, std::size_t size);
bool host_write(std::intptr_t handle, const void* buffer, std::size_t size, std::int64_t offset);
bool host_seek(std::intptr_t handle, std::int64_t offset);
std::int64_t host_length(std::intptr_t handle);
bool host_set_length(std::intptr_t handle, std::int64_t length);
// "NAME.ORG.lnk<digits>", any case: the temporary second name of a backup (link_or_copy).
bool leftover_link_name(const std::string& name);
// A lock refused with this errno says the file system cannot lock (lock_result::unsupported),
// not that the lock failed.
bool lock_unsupported(int error);

}  // namespace kaldero::platform
