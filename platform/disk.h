// The disk a run works on: every file operation the layers above make, behind one interface.
//
// The run value carries one (host_disk() unless a test or the /P run hands in another), and
// every part that opens, makes, renames, links, removes, lists or looks at a file asks it. A
// decorator can so stand between a run and the host's disk without a global switch: the /P
// overlay sends writes to copies, a test's failing disk makes any call fail.
//
// Paths are DOS-spelled (paths.h); results and errno are as files.h, paths.h and
// directory_names.h tell for the operations of the same names.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kaldero::platform {

class disk {
public:
    virtual ~disk() = default;

    // Open, create exclusively (open_mode::create), replace (open_mode::replace), append.
    virtual std::unique_ptr<file> open(std::string_view dos_path, open_mode mode) = 0;
    // One barrier of flushes for many open files, whole or in two halves.
    virtual std::vector<bool> flush_together(const std::vector<file*>& files) = 0;
    virtual std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files) = 0;
    virtual std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) = 0;

    // Entries: rename, link, remove, permissions.
    virtual bool rename_file(std::string_view from, std::string_view to) = 0;
    virtual bool link_or_copy(std::string_view from, std::string_view to) = 0;
    virtual bool remove_file(std::string_view dos_path) = 0;
    virtual bool remove_same_file(std::string_view dos_path, const file_identity& identity) = 0;
    virtual bool copy_permissions(std::string_view from, std::string_view to) = 0;

    // Looks at files and entries. stat: what the path names, links followed; false with errno
    // set when it cannot be told (the helpers below are built on it).
    virtual bool stat(std::string_view dos_path, entry_facts& facts) = 0;
    virtual std::optional<file_identity> entry_identity_of(std::string_view dos_path) = 0;
    virtual std::optional<file_version> version_of(std::string_view dos_path, std::string* host = nullptr) = 0;
    virtual bool is_link(std::string_view dos_path) = 0;
    virtual std::string through_links(std::string_view dos_path) = 0;

    // Names: the host path a DOS path resolves to, listings and matches in a directory.
    virtual std::string host_path(std::string_view dos_path) = 0;
    virtual std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) = 0;
    virtual name_match match_name(std::string_view dos_path) = 0;
    virtual bool has_case_twins(std::string_view dos_path) = 0;
    virtual void keep_spelling(std::string_view dos_path) = 0;

    // Directories: the run lock, holds of a pass's directory, pushing entries to the disk.
    virtual lock_result lock_directory(std::string_view dos_dir) = 0;
    virtual std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path) = 0;
    virtual bool flush_directory_of(std::string_view dos_path) = 0;
    virtual void flush_directory_later(std::string_view dos_path) = 0;
    virtual bool flush_noted_directories(std::string* failed) = 0;

    // The run's own bookkeeping at its end (files.h): the record of work files in flight, and
    // the temporary second names of backups a killed run left.
    virtual void settle_work_record() = 0;
    virtual void remove_leftover_link_names(std::string_view dos_dir) = 0;

    // Reads of whole files on helper threads (common/text_files.h, read_whole_texts, reads them
    // as text): the host path a read of the file is to go to, asked on the calling thread as
    // its open would be (empty when it cannot be read: the open failed, or the run removed the
    // file), then the bytes at that host path, read at once from any thread; nothing when it is
    // no regular file, cannot be read or holds more than `limit` bytes. A look ahead reads the
    // same way, without the first.
    virtual std::string host_path_to_read(std::string_view dos_path) = 0;
    virtual std::optional<std::string> read_ahead(const std::string& host, std::size_t limit) = 0;

    // Built on stat (files.h tells what each answers). A look that fails for another reason
    // than a name leading nowhere takes the entry to be there, so that the caller opens it and
    // meets the failure where it is reported.
    bool file_exists(std::string_view dos_path);
    bool is_directory(std::string_view dos_path);
    bool exists_but_not_regular(std::string_view dos_path);
    std::optional<bool> is_regular_file(std::string_view dos_path);
    std::optional<file_identity> identity_of(std::string_view dos_path);

protected:
    disk() = default;
    disk(const disk&) = default;
    disk& operator=(const disk&) = default;
};

// The host's own disk, one per process.
disk& host_disk();

// A disk that hands every operation on to another, its target: the run's disk (the run value's,
// whose target a test or the /P run may change), and the base of every decorator, which
// overrides only what it changes.
class forwarding_disk : public disk {
public:
    explicit forwarding_disk(disk& target) : target_(&target) {}
    disk& target() const { return *target_; }
    void forward_to(disk& target) { target_ = &target; }

    std::unique_ptr<file> open(std::string_view dos_path, open_mode mode) override;
    std::vector<bool> flush_together(const std::vector<file*>& files) override;
    std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files) override;
    std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) override;
    bool rename_file(std::string_view from, std::string_view to) override;
    bool link_or_copy(std::string_view from, std::string_view to) override;
    bool remove_file(std::string_view dos_path) override;
    bool remove_same_file(std::string_view dos_path, const file_identity& identity) override;
    bool copy_permissions(std::string_view from, std::string_view to) override;
    bool stat(std::string_view dos_path, entry_facts& facts) override;
    std::optional<file_identity> entry_identity_of(std::string_view dos_path) override;
    std::optional<file_version> version_of(std::string_view dos_path, std::string* host) override;
    bool is_link(std::string_view dos_path) override;
    std::string through_links(std::string_view dos_path) override;
    std::string host_path(std::string_view dos_path) override;
    std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) override;
    name_match match_name(std::string_view dos_path) override;
    bool has_case_twins(std::string_view dos_path) override;
    void keep_spelling(std::string_view dos_path) override;
    lock_result lock_directory(std::string_view dos_dir) override;
    std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path) override;
    bool flush_directory_of(std::string_view dos_path) override;
    void flush_directory_later(std::string_view dos_path) override;
    bool flush_noted_directories(std::string* failed) override;
    void settle_work_record() override;
    void remove_leftover_link_names(std::string_view dos_dir) override;
    std::string host_path_to_read(std::string_view dos_path) override;
    std::optional<std::string> read_ahead(const std::string& host, std::size_t limit) override;

private:
    disk* target_;
};

}  // namespace kaldero::platform
