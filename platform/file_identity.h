// What tells one file from another, and a file from its later self, on either host.
#pragma once

#include <cstdint>

namespace kaldero::platform {

// A file is known by the volume that holds it and its index on that volume (a device and an
// inode number on POSIX, a volume serial number and a file index on Windows), with its size
// and last-write time as they were when it was looked at.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since 1970 (UTC)
    bool same_file(const file_identity& o) const { return volume == o.volume && index == o.index; }
    bool operator==(const file_identity&) const = default;
};

// One version of a file: its identity and its change time to the nanosecond, which moves with
// every later change made to the file (a write, a new mode, a rename of it), even one that
// leaves its size and last-write time as they were.
struct file_version {
    file_identity identity;
    std::int64_t changed_ns = 0;
    bool operator==(const file_version&) const = default;
};

// What a look at a directory entry saw, without following a link the entry itself is.
enum class entry_kind { regular, directory, link, other };
struct entry_facts {
    entry_kind kind = entry_kind::other;
    file_version version;
    unsigned names = 1;      // how many names the file has (hard links)
    bool read_only = false;  // no one may write it (no write bit, the DOS read-only attribute)
    // Owner, group and permission bits where the host keeps them (0 where it does not).
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    std::uint32_t permissions = 0;
};

}  // namespace kaldero::platform
