// The host's disk: the file operations of files.h, paths.h and directory_names.h, and the
// looks built on stat that every disk shares.
#include "platform/disk.h"

#include <cerrno>

#include "platform/directory_names.h"
#include "platform/files_host.h"

namespace kaldero::platform {

namespace {

// A look that failed for another reason than a name that leads nowhere tells nothing: the
// entry is taken to be there, so that the caller opens it and meets the failure where it is
// reported, instead of going on as if there were nothing (and making the file anew).
bool failed_otherwise() {
    // Reads the errno of the stat just made, so no other call may come between. EACCES gives true,
    // ENOENT false.
    return errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG;
}

// Hands each operation to the host's functions and keeps no state of its own. The platform:: in
// front of a call is needed where the member has the same name: an unqualified name would find the
// member first and call itself without end.
class host_files final : public disk {
public:
    std::unique_ptr<file> open(std::string_view dos_path, open_mode mode) override {
        return file::open(dos_path, mode);
    }
    std::vector<bool> flush_together(const std::vector<file*>& files) override {
        return platform::flush_together(files);
    }
    std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files) override {
        return platform::start_flush_together(files);
    }
    std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) override {
        return platform::end_flush_together(flushes);
    }

    bool rename_file(std::string_view from, std::string_view to) override { return platform::rename_file(from, to); }
    bool link_or_copy(std::string_view from, std::string_view to) override {
        return platform::link_or_copy(from, to);
    }
    bool remove_file(std::string_view dos_path) override { return platform::remove_file(dos_path); }
    bool remove_same_file(std::string_view dos_path, const file_identity& identity) override {
        return platform::remove_same_file(dos_path, identity);
    }
    bool copy_permissions(std::string_view from, std::string_view to) override {
        return platform::copy_permissions(from, to);
    }

    // The helpers built on stat read errno after a false from here, so whatever stands behind this
    // call has to leave it set.
    bool stat(std::string_view dos_path, entry_facts& facts) override { return stat_looked_at(dos_path, facts); }
    std::optional<file_identity> entry_identity_of(std::string_view dos_path) override {
        return platform::entry_identity_of(dos_path);
    }
    // The default for host stands in the disk class alone, so it can be left out only in calls
    // made through a disk reference or pointer.
    std::optional<file_version> version_of(std::string_view dos_path, std::string* host) override {
        return platform::version_of(dos_path, host);
    }
    bool is_link(std::string_view dos_path) override { return platform::is_link(dos_path); }
    std::string through_links(std::string_view dos_path) override { return platform::through_links(dos_path); }

    std::string host_path(std::string_view dos_path) override { return platform::host_path(dos_path); }
    std::optional<std::vector<std::string>> regular_file_names(std::string_view dos_dir) override {
        return platform::regular_file_names(dos_dir);
    }
    name_match match_name(std::string_view dos_path) override { return platform::match_name(dos_path); }
    bool has_case_twins(std::string_view dos_path) override { return platform::has_case_twins(dos_path); }
    void keep_spelling(std::string_view dos_path) override { platform::keep_spelling(dos_path); }

    lock_result lock_directory(std::string_view dos_dir) override { return platform::lock_directory(dos_dir); }
    std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path) override {
        return platform::hold_directory_of(dos_path);
    }
    bool flush_directory_of(std::string_view dos_path) override { return platform::flush_directory_of(dos_path); }
    void flush_directory_later(std::string_view dos_path) override { platform::flush_directory_later(dos_path); }
    bool flush_noted_directories(std::string* failed) override { return platform::flush_noted_directories(failed); }

    void settle_work_record() override { platform::settle_work_record(); }
    void remove_leftover_link_names(std::string_view dos_dir) override {
        platform::remove_leftover_link_names(dos_dir);
    }

    // Makes no attempt of its own to open the file; one that cannot be read shows up when
    // read_ahead gives nothing.
    std::string host_path_to_read(std::string_view dos_path) override {
        return platform::host_path(dos_path);
    }
    // Takes a host path, already resolved, and touches no member, so helper threads share nothing
    // through this object.
    std::optional<std::string> read_ahead(const std::string& host, std::size_t limit) override {
        return read_host_file(host, limit);
    }
};

}  // namespace

// Whatever is no directory counts as a file, a device or pipe included. When the look fails with
// EACCES the answer is true, while is_directory says false for the same path.
bool disk::file_exists(std::string_view dos_path) {
    entry_facts st;
    if (!stat(dos_path, st)) return failed_otherwise();
    return st.kind != entry_kind::directory;
}

// Any failed look gives false, so false does not prove that the path is free or names a file.
bool disk::is_directory(std::string_view dos_path) {
    entry_facts st;
    return stat(dos_path, st) && st.kind == entry_kind::directory;
}

// True for a directory too. A missing entry and a look that failed both give false, so false does
// not mean a regular file.
bool disk::exists_but_not_regular(std::string_view dos_path) {
    entry_facts st;
    return stat(dos_path, st) && st.kind != entry_kind::regular;
}

// Three answers: nothing when the name leads nowhere, false when something other than a regular
// file is there, true for a regular file or an entry that could not be looked at. Test the value
// as well as its presence: a bare if on the result is also taken for false.
std::optional<bool> disk::is_regular_file(std::string_view dos_path) {
    entry_facts st;
    if (!stat(dos_path, st)) return failed_otherwise() ? std::optional<bool>(true) : std::nullopt;
    return st.kind == entry_kind::regular;
}

// stat follows links, so a link gives the identity of the file it leads to. A failed look gives
// nothing, whatever errno says.
std::optional<file_identity> disk::identity_of(std::string_view dos_path) {
    entry_facts st;
    if (!stat(dos_path, st)) return std::nullopt;
    return st.version.identity;
}

// Here and below, target_ is read at each call, so forward_to works from the next operation on.
// Calls the target makes within itself stay there: a decorator's override sees only what comes
// through the decorator. The five stat-based helpers are not forwarded; they run on this object's
// stat, so overriding stat changes them as well.
std::unique_ptr<file> forwarding_disk::open(std::string_view dos_path, open_mode mode) {
    return target_->open(dos_path, mode);
}
std::vector<bool> forwarding_disk::flush_together(const std::vector<file*>& files) {
    return target_->flush_together(files);
}
std::shared_ptr<flushes_in_flight> forwarding_disk::start_flush_together(const std::vector<file*>& files) {
    return target_->start_flush_together(files);
}
// The handle goes to the target of this moment; after a forward_to since start_flush_together,
// that is another disk than the one that made it.
std::vector<bool> forwarding_disk::end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) {
    return target_->end_flush_together(flushes);
}
bool forwarding_disk::rename_file(std::string_view from, std::string_view to) { return target_->rename_file(from, to); }
bool forwarding_disk::link_or_copy(std::string_view from, std::string_view to) {
    return target_->link_or_copy(from, to);
}
bool forwarding_disk::remove_file(std::string_view dos_path) { return target_->remove_file(dos_path); }
bool forwarding_disk::remove_same_file(std::string_view dos_path, const file_identity& identity) {
    return target_->remove_same_file(dos_path, identity);
}
bool forwarding_disk::copy_permissions(std::string_view from, std::string_view to) {
    return target_->copy_permissions(from, to);
}
bool forwarding_disk::stat(std::string_view dos_path, entry_facts& facts) { return target_->stat(dos_path, facts); }
std::optional<file_identity> forwarding_disk::entry_identity_of(std::string_view dos_path) {
    return target_->entry_identity_of(dos_path);
}
std::optional<file_version> forwarding_disk::version_of(std::string_view dos_path, std::string* host) {
    return target_->version_of(dos_path, host);
}
bool forwarding_disk::is_link(std::string_view dos_path) { return target_->is_link(dos_path); }
std::string forwarding_disk::through_links(std::string_view dos_path) { return target_->through_links(dos_path); }
std::string forwarding_disk::host_path(std::string_view dos_path) { return target_->host_path(dos_path); }
std::optional<std::vector<std::string>> forwarding_disk::regular_file_names(std::string_view dos_dir) {
    return target_->regular_file_names(dos_dir);
}
name_match forwarding_disk::match_name(std::string_view dos_path) { return target_->match_name(dos_path); }
bool forwarding_disk::has_case_twins(std::string_view dos_path) { return target_->has_case_twins(dos_path); }
void forwarding_disk::keep_spelling(std::string_view dos_path) { target_->keep_spelling(dos_path); }
lock_result forwarding_disk::lock_directory(std::string_view dos_dir) { return target_->lock_directory(dos_dir); }
std::shared_ptr<directory_hold> forwarding_disk::hold_directory_of(std::string_view dos_path) {
    return target_->hold_directory_of(dos_path);
}
bool forwarding_disk::flush_directory_of(std::string_view dos_path) { return target_->flush_directory_of(dos_path); }
void forwarding_disk::flush_directory_later(std::string_view dos_path) { target_->flush_directory_later(dos_path); }
bool forwarding_disk::flush_noted_directories(std::string* failed) { return target_->flush_noted_directories(failed); }
void forwarding_disk::settle_work_record() { target_->settle_work_record(); }
void forwarding_disk::remove_leftover_link_names(std::string_view dos_dir) {
    target_->remove_leftover_link_names(dos_dir);
}
std::string forwarding_disk::host_path_to_read(std::string_view dos_path) {
    return target_->host_path_to_read(dos_path);
}
// Called from helper threads, while target_ is a plain pointer without a lock: forward_to must not
// run while such reads are under way. The host path has to come from the same target's
// host_path_to_read.
std::optional<std::string> forwarding_disk::read_ahead(const std::string& host, std::size_t limit) {
    return target_->read_ahead(host, limit);
}

// Built on the first call, which C++ does once even when threads race for it; later calls give the
// same object.
disk& host_disk() {
    static host_files the_host;
    return the_host;
}

}  // namespace kaldero::platform
