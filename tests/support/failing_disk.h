// A disk that fails on purpose: any file operation of a run can be made to fail at its n-th call.
//
// It stands between the run and another disk (the host's, unless told otherwise) as the run
// value's disk, and hands every call on; the files it opens count and fail their own calls. Its
// counters run all the time, so that a test can run a workload once to learn how many calls of
// each kind it makes, then sweep n over them.
//
// Where the host's own operation looks at entries or reads a directory's names on its way (an
// open resolves its path in its directory's listing, then looks at the file it opened; a
// removal looks at the entry it removes), the double counts those calls too, by their kinds, and
// a failure there fails the operation as the host's does when that inner call fails: the
// operation reports failure with the planned errno, without reaching the disk behind. A
// directory's listing is counted at the first operation on a path in that directory, as the
// host reads a directory's names once and keeps them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace kaldero::testing {

enum class file_op {
    open, create, read, write, seek, flush, rename, link, remove, close, lock,
    chmod,    // a change of permission bits
    chown,    // a change of owner or group
    stat,     // a look at a file or an entry
    list,     // a directory listing read
    resolve,  // the directory a pass works in, found and opened (disk::hold_directory_of)
    count_
};

// out_of_memory throws std::bad_alloc from the call instead, as an allocation inside it could.
enum class failure { error, short_write, out_of_memory };

struct fault_plan {
    file_op op = file_op::open;
    long nth = 0;              // 1 = the first call of `op` after arm(); 0 = never
    int error = 0;             // errno to fail with (ENOSPC, EACCES, EIO, ...); 0 is EIO
    failure how = failure::error;
    bool every_later = false;  // also fail every later call of `op`
};

const char* op_name(file_op op);

class failing_disk final : public platform::forwarding_disk {
public:
    explicit failing_disk(platform::disk& target = platform::host_disk()) : forwarding_disk(target) {}

    // Counts start again from 0 at both.
    void arm(const fault_plan& plan);
    void disarm();
    // Calls of `op` since the last arm() or disarm().
    long calls(file_op op) const { return counts_[static_cast<std::size_t>(op)]; }
    // True once an armed fault has fired.
    bool fired() const { return fired_; }
    // Every call asks: true (errno set) when this one must fail. For a write, *short_write is
    // set when it must write only part of its bytes.
    bool should_fail(file_op op, bool* short_write = nullptr);

    std::unique_ptr<platform::file> open(std::string_view dos_path, platform::open_mode mode) override;
    std::vector<bool> flush_together(const std::vector<platform::file*>& files) override;
    std::shared_ptr<platform::flushes_in_flight> start_flush_together(
        const std::vector<platform::file*>& files) override;
    bool rename_file(std::string_view from, std::string_view to) override;
    bool link_or_copy(std::string_view from, std::string_view to) override;
    bool remove_file(std::string_view dos_path) override;
    bool remove_same_file(std::string_view dos_path, const platform::file_identity& identity) override;
    bool copy_permissions(std::string_view from, std::string_view to) override;
    bool stat(std::string_view dos_path, platform::entry_facts& facts) override;
    std::optional<platform::file_identity> entry_identity_of(std::string_view dos_path) override;
    std::optional<platform::file_version> version_of(std::string_view dos_path, std::string* host) override;
    bool is_link(std::string_view dos_path) override;
    std::string through_links(std::string_view dos_path) override;
    std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) override;
    // A match that tells its entry's identity looked at the entry on its way.
    platform::name_match match_name(std::string_view dos_path) override;
    platform::lock_result lock_directory(std::string_view dos_dir) override;
    std::shared_ptr<platform::directory_hold> hold_directory_of(std::string_view dos_path) override;
    bool flush_directory_of(std::string_view dos_path) override;
    void flush_directory_later(std::string_view dos_path) override;
    bool flush_noted_directories(std::string* failed) override;
    std::string host_path_to_read(std::string_view dos_path) override;

private:
    // The listing of the path's directory, asked at the first operation there; then a look at
    // the entry. False (errno set) when either must fail.
    bool resolves(std::string_view dos_path);
    bool looks_at(std::string_view dos_path) { return resolves(dos_path) && !should_fail(file_op::stat); }

    fault_plan plan_;
    bool armed_ = false;
    bool fired_ = false;
    std::array<long, static_cast<std::size_t>(file_op::count_)> counts_{};
    std::set<std::string> listed_;  // the directories read so far, upper case
    std::string first_noted_;  // the directory of the first path noted to push, until pushed
};

}  // namespace kaldero::testing
