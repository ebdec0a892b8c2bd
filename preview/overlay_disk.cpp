#include "preview/overlay_disk.h"

#include <cerrno>

namespace kaldero {

using platform::open_mode;
using platform::preview::use;
namespace host = platform::preview;

bool overlay_disk::start(platform::forwarding_disk* run_disk) {
    stop();
    if (!host::make_private_directory(directory_)) return false;
    on_ = true;
    if (run_disk != nullptr) {
        run_disk->forward_to(*this);
        run_disk_ = run_disk;
    }
    return true;
}

void overlay_disk::pass_through(std::string_view dos_path) { passed_.insert(target().host_path(dos_path)); }

void overlay_disk::stop() {
    if (run_disk_ != nullptr) run_disk_->forward_to(target());
    run_disk_ = nullptr;
    if (!directory_.empty()) host::remove_directory(directory_);
    on_ = false;
    directory_.clear();
    next_copy_ = 0;
    copies_.clear();
    removed_.clear();
    passed_.clear();
}

std::optional<std::string> overlay_disk::read_original(std::string_view dos_path) {
    std::string bytes;
    if (!host::read_whole(target().host_path(dos_path), bytes)) return std::nullopt;
    return bytes;
}

overlay_disk::read_route overlay_disk::route_read(std::string_view dos_path, const std::string& key) const {
    if (covers(key)) {
        if (const auto copy = copies_.find(key); copy != copies_.end()) return {copy->second, false, true};
        if (removed_.count(key) != 0) {
            errno = ENOENT;
            return {{}, true};
        }
    }
    return {std::string(dos_path)};
}

std::string overlay_disk::make_copy(const std::string& key, use how, bool gone) {
    const std::string copy = host::copy_path(directory_, ++next_copy_);
    // A file that is not there (or was removed) has no bytes to start from: the open decides,
    // by its mode, whether it comes into being.
    if (how == use::update && !gone && host::regular_file(key) && !host::copy_file(key, copy)) return {};
    removed_.erase(key);
    copies_[key] = copy;
    return copy;
}

std::string overlay_disk::route_write(const std::string& key, use how) {
    if (const auto copy = copies_.find(key); copy != copies_.end()) return copy->second;
    const bool gone = removed_.count(key) != 0;
    if (!host::tree_allows(key, how, gone)) return {};
    return make_copy(key, how, gone);
}

std::unique_ptr<platform::file> overlay_disk::open(std::string_view dos_path, open_mode mode) {
    const std::string key = target().host_path(dos_path);
    if (!covers(key)) return target().open(dos_path, mode);
    if (mode == open_mode::read) {
        const read_route route = route_read(dos_path, key);
        return route.gone ? nullptr : target().open(route.path, mode);
    }
    if (mode == open_mode::create) {
        // Made only where the real run could make its work file: nothing stands at the name in
        // the tree but a link or a leftover of its own, nor a copy the run made there already.
        if (!host::work_name_free(key)) return nullptr;
        if (const auto copy = copies_.find(key); copy != copies_.end() && host::regular_file(copy->second)) {
            errno = EEXIST;
            return nullptr;
        }
    }
    const bool afresh = mode == open_mode::create || mode == open_mode::replace;
    const std::string copy = route_write(key, afresh ? use::replace : use::update);
    if (copy.empty()) return nullptr;
    // A copy is no work file of the tree: the record of work files never hears of it.
    return target().open(copy, mode == open_mode::create ? open_mode::replace : mode);
}

bool overlay_disk::remove_covered(const std::string& key) {
    if (const auto copy = copies_.find(key); copy != copies_.end()) {
        if (!host::directory_allows(key)) return false;
        const bool there = host::regular_file(copy->second);
        host::remove_copy(copy->second);
        copies_.erase(copy);
        removed_.insert(key);
        if (!there) errno = ENOENT;
        return there;
    }
    if (removed_.count(key) != 0 || !host::regular_file(key)) {
        errno = ENOENT;
        return false;
    }
    if (!host::directory_allows(key)) return false;
    removed_.insert(key);
    return true;
}

bool overlay_disk::remove_file(std::string_view dos_path) {
    const std::string key = target().host_path(dos_path);
    return covers(key) ? remove_covered(key) : target().remove_file(dos_path);
}

bool overlay_disk::remove_same_file(std::string_view dos_path, const platform::file_identity& identity) {
    const std::string key = target().host_path(dos_path);
    return covers(key) ? remove_covered(key) : target().remove_same_file(dos_path, identity);
}

bool overlay_disk::rename_file(std::string_view from, std::string_view to) {
    const std::string key_from = target().host_path(from);
    if (!covers(key_from)) return target().rename_file(from, to);
    const std::string key_to = target().host_path(to);
    const auto copy_of_from = copies_.find(key_from);
    std::string moving;
    if (copy_of_from != copies_.end()) moving = copy_of_from->second;
    else if (removed_.count(key_from) == 0) moving = make_copy(key_from, use::update, false);
    if (moving.empty() || !host::regular_file(moving)) {
        // make_copy may have noted an empty copy for a file that is not there.
        if (auto copy = copies_.find(key_from); copy != copies_.end() && !host::regular_file(copy->second))
            copies_.erase(copy);
        errno = ENOENT;
        return false;
    }
    if (key_from == key_to) return true;
    // The real rename changes both directories, and puts no file over a directory.
    const bool to_settled = copies_.count(key_to) != 0 || removed_.count(key_to) != 0;
    if (!host::directory_allows(key_from) || !host::tree_allows(key_to, use::replace, to_settled)) return false;
    if (auto old = copies_.find(key_to); old != copies_.end()) host::remove_copy(old->second);
    copies_[key_to] = moving;
    removed_.erase(key_to);
    copies_.erase(key_from);
    removed_.insert(key_from);
    return true;
}

bool overlay_disk::link_or_copy(std::string_view from, std::string_view to) {
    const std::string key_to = target().host_path(to);
    if (!covers(key_to)) return target().link_or_copy(from, to);
    // The copy of `to` is made from what the run reads as `from`.
    const std::string key_from = target().host_path(from);
    const read_route source = route_read(from, key_from);
    if (source.gone) return false;
    const std::string copy = route_write(key_to, use::replace);
    if (copy.empty()) return false;
    return host::copy_file(source.copy ? source.path : key_from, copy);
}

bool overlay_disk::copy_permissions(std::string_view from, std::string_view to) {
    const std::string key_from = target().host_path(from);
    const std::string key_to = target().host_path(to);
    const read_route source = route_read(from, key_from);
    if (source.gone) return false;
    if (!covers(key_to)) return target().copy_permissions(source.path, to);
    // The file that gets the permissions is one the run changes: its copy.
    if (removed_.count(key_to) != 0) {
        errno = ENOENT;
        return false;
    }
    const std::string copy = route_write(key_to, use::update);
    return !copy.empty() && target().copy_permissions(source.path, copy);
}

bool overlay_disk::stat(std::string_view dos_path, platform::entry_facts& facts) {
    const read_route route = route_read(dos_path, target().host_path(dos_path));
    return !route.gone && target().stat(route.path, facts);
}

std::optional<platform::file_identity> overlay_disk::entry_identity_of(std::string_view dos_path) {
    const read_route route = route_read(dos_path, target().host_path(dos_path));
    if (route.gone) return std::nullopt;
    return target().entry_identity_of(route.path);
}

std::optional<platform::file_version> overlay_disk::version_of(std::string_view dos_path, std::string* host) {
    const std::string key = target().host_path(dos_path);
    const read_route route = route_read(dos_path, key);
    if (host != nullptr) *host = key;  // the name, not a copy of it
    if (route.gone) return std::nullopt;
    return target().version_of(route.path);
}

bool overlay_disk::is_link(std::string_view dos_path) {
    const read_route route = route_read(dos_path, target().host_path(dos_path));
    return !route.gone && target().is_link(route.path);
}

platform::name_match overlay_disk::match_name(std::string_view dos_path) {
    platform::name_match match = target().match_name(dos_path);
    if (match.identity) {
        const std::string key = target().host_path(dos_path);
        if (covers(key) && (copies_.count(key) != 0 || removed_.count(key) != 0)) match.identity.reset();
    }
    return match;
}

std::shared_ptr<platform::directory_hold> overlay_disk::hold_directory_of(std::string_view dos_path) {
    if (covers(target().host_path(dos_path))) return nullptr;
    return target().hold_directory_of(dos_path);
}

void overlay_disk::remove_leftover_link_names(std::string_view dos_dir) {
    if (!on_) target().remove_leftover_link_names(dos_dir);
}

std::string overlay_disk::host_path_to_read(std::string_view dos_path) {
    const read_route route = route_read(dos_path, target().host_path(dos_path));
    return route.gone ? std::string() : target().host_path_to_read(route.path);
}

}  // namespace kaldero
