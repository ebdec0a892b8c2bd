// The /P run's disk: a decorator of the disk a run works on that changes nothing. While it is
// on, every file the run would create, write, rename or remove is a copy in a private temporary
// directory instead, and every later read of that file reads the copy; files only read are read
// where they are, through the disk it wraps. So the run goes exactly as it would (the string
// file's copy gets the real record numbers), while the tree, the working directory included,
// stays as it was. The first write of a name asks the tree whether the real run could make or
// write it there, so that a preview fails where the real run fails, with the same errno.
//
// The private directory is made by start() and removed, with every copy in it, by stop() (or
// the destructor); one left behind by a killed run is removed by the next start. Stopped, the
// overlay hands every call to the disk it wraps: the tree reads as itself again.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/preview_host.h"

namespace kaldero {

class overlay_disk final : public platform::forwarding_disk {
public:
    // Over `tree`, the disk the run would work on.
    explicit overlay_disk(platform::disk& tree) : forwarding_disk(tree) {}
    ~overlay_disk() override { stop(); }
    overlay_disk(const overlay_disk&) = delete;
    overlay_disk& operator=(const overlay_disk&) = delete;

    // Makes the private directory and turns the copies on; false (errno set) when it cannot be
    // made. With `run_disk`, the run's disk goes through the copies from then on, until stop.
    bool start(platform::forwarding_disk* run_disk = nullptr);
    bool active() const { return on_; }
    // A file whose writes reach the tree all the same (the run's own log).
    void pass_through(std::string_view dos_path);
    // Removes the directory with every copy in it and turns the copies off; the run's disk
    // goes to the tree again.
    void stop();
    // The bytes of a file as it is in the tree itself, whatever the run did to its copy;
    // nothing when it is not there or cannot be read.
    std::optional<std::string> read_original(std::string_view dos_path);

    std::unique_ptr<platform::file> open(std::string_view dos_path, platform::open_mode mode) override;
    bool rename_file(std::string_view from, std::string_view to) override;
    bool link_or_copy(std::string_view from, std::string_view to) override;
    bool remove_file(std::string_view dos_path) override;
    bool remove_same_file(std::string_view dos_path, const platform::file_identity& identity) override;
    bool copy_permissions(std::string_view from, std::string_view to) override;
    bool stat(std::string_view dos_path, platform::entry_facts& facts) override;
    std::optional<platform::file_identity> entry_identity_of(std::string_view dos_path) override;
    std::optional<platform::file_version> version_of(std::string_view dos_path, std::string* host) override;
    bool is_link(std::string_view dos_path) override;
    // The tree's match, without the tree's identity of a name the run copied or removed.
    platform::name_match match_name(std::string_view dos_path) override;
    // A file going through the copies has no directory of the tree to hold.
    std::shared_ptr<platform::directory_hold> hold_directory_of(std::string_view dos_path) override;
    // The temporary names a killed run left stay in the tree while the copies are on.
    void remove_leftover_link_names(std::string_view dos_dir) override;
    std::string host_path_to_read(std::string_view dos_path) override;
    // Everything else (names, listings, locks, flushes) is the tree's, as forwarding_disk hands
    // it on.

private:
    // Where a read of a name goes: the name itself (untouched or passed through), its copy, or
    // nowhere (`gone`: the run removed it).
    struct read_route {
        std::string path;
        bool gone = false;
        bool copy = false;
    };
    bool covers(const std::string& key) const { return on_ && passed_.count(key) == 0; }
    read_route route_read(std::string_view dos_path, const std::string& key) const;
    // The copy a write of `key` goes to, made on the first write (from the file, for
    // `update`); empty (errno set) when the real run could not write there.
    std::string route_write(const std::string& key, platform::preview::use how);
    std::string make_copy(const std::string& key, platform::preview::use how, bool gone);
    bool remove_covered(const std::string& key);

    bool on_ = false;
    platform::forwarding_disk* run_disk_ = nullptr;  // put through the copies by start
    std::string directory_;
    unsigned next_copy_ = 0;
    std::map<std::string, std::string> copies_;  // host path -> its copy
    std::set<std::string> removed_;              // host paths the run removed
    std::set<std::string> passed_;               // host paths left alone
};

}  // namespace kaldero
