// What the POSIX host code tells of a file from its stat record.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kaldero::platform {

// The host path a DOS path names when every component of it is spelled as on disk: what
// host_path gives then, without looking at any of them (paths.cpp).
std::string spelled_host_path(std::string_view dos_path);

inline file_identity identity_from(const struct stat& st) {
    return file_identity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

inline file_version version_from(const struct stat& st) {
    return file_version{
        identity_from(st),
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

inline entry_kind kind_from(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return entry_kind::regular;
    if (S_ISDIR(st.st_mode)) return entry_kind::directory;
    return S_ISLNK(st.st_mode) ? entry_kind::link : entry_kind::other;
}

inline entry_facts facts_from(const struct stat& st) {
    entry_facts out;
    out.kind = kind_from(st);
    out.version = version_from(st);
    out.names = static_cast<unsigned>(st.st_nlink);
    out.read_only = (st.st_mode & 0222) == 0;
    out.owner = static_cast<std::uint64_t>(st.st_uid);
    out.group = static_cast<std::uint64_t>(st.st_gid);
    out.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    return out;
}

}  // namespace kaldero::platform
