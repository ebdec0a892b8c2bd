// What each host's files.cpp gives the file logic both hosts share (files_shared.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/files.h"

namespace kaldero::platform {

// A file the host opened (file::open): its handle (a descriptor, a Windows handle), opaque here.
class host_file final : public file {
public:
    ~host_file() override;
    using file::write;
    long read(void* buffer, std::size_t size) override;
    bool write(const void* buffer, std::size_t size) override;
    bool seek(std::int64_t offset) override;
    bool write_at(std::int64_t offset, const void* buffer, std::size_t size) override;
    std::int64_t length() override;
    bool set_length(std::int64_t length) override;
    bool flush() override;
    void start_write_back() override;
    std::optional<std::uint64_t> volume() override;
    std::optional<file_identity> identity() override;
    std::optional<file_version> version() override;
    std::optional<entry_facts> facts() override;
    bool close() override;
    bool let_others_write() override;
    bool take_back() override;
    std::optional<dos_file_time> last_write() override;
    bool is_open() const override { return handle_ != closed; }
    bool read_only() const override { return read_only_; }
    std::optional<bool> named_by_link() const override { return named_by_link_; }
    const file_version& opened_version() const override { return opened_version_; }

private:
    friend class file;
    friend std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files);
    friend struct host_access;
    static constexpr std::intptr_t closed = -1;
    explicit host_file(std::intptr_t handle) : handle_(handle) {}
    // Waits until the write-back hint asked for this file, if any, has been given.
    void hint_given();
    std::intptr_t handle_ = closed;
    bool hinted_ = false;  // a write-back hint was asked for and may not be given yet
    long held_read_ms_ = 0;  // a test's slow disk: the first read waits this long
    bool read_only_ = false;  // no write permission for anyone when opened
    std::optional<bool> named_by_link_;
    file_version opened_version_;
};

// What the path names, links followed; false with
// errno set when it cannot be told.
bool stat_looked_at(std::string_view dos_path, entry_facts& facts);
// What the path itself names, a link there not followed; false with errno set when it cannot
// be told.
bool stat_entry_looked_at(std::string_view dos_path, entry_facts& facts);
// Holds of a pass's directory (hold_directory_of): the host directory a host path's entry is
// in, as the holds are keyed; that directory opened to hold it (-1 when it cannot be), and the
// handle closed again.
std::string directory_of_host(const std::string& host);
std::intptr_t open_directory_to_hold(const std::string& dir);
void close_held_directory(std::intptr_t handle);
// The hold alive for a host directory (keyed as directory_of_host gives it), or nothing.
std::shared_ptr<directory_hold> live_hold_of(const std::string& dir);
bool any_directory_held();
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
