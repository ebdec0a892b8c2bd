// What each host's files.cpp gives the file logic both hosts share (files_shared.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kaldero::platform {

// What the path names, links followed (in a preview, its copy when it has one); false with
// errno set when it cannot be told.
bool stat_looked_at(std::string_view dos_path, entry_facts& facts);
// Seconds since 1970 (UTC) as the local date and time.
std::tm local_time(std::int64_t seconds);
// Pushes a directory's entries to the disk.
bool flush_host_directory(const std::string& dir);
// The whole host path of the path's directory, to be pushed later.
std::string directory_to_note(std::string_view dos_path);
// "NAME.ORG.lnk<digits>", any case: the temporary second name of a backup (link_or_copy).
bool leftover_link_name(const std::string& name);

}  // namespace kaldero::platform
