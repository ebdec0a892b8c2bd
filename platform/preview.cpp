#include "platform/preview.h"

#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/preview_host.h"

namespace kaldero::platform::preview {

namespace {

// A host path is never in both copies and removed: whatever adds it to one takes it out of the
// other.
struct overlay {
    bool on = false;
    std::string directory;
    unsigned next_copy = 0;
    std::map<std::string, std::string> copies;  // host path -> its copy
    std::set<std::string> removed;              // host paths the run removed
    std::set<std::string> passed;               // host paths left alone
};

overlay state;

std::string new_copy_name() { return state.directory + host_separator + std::to_string(++state.next_copy); }

// The copy `host` is to use from now on, made from the file for `update`; empty (errno set)
// when the file could not be copied.
std::string make_copy(const std::string& host, use how, bool gone) {
    const std::string copy = new_copy_name();
    // A file that is not there (or was removed) has no bytes to start from: the open decides,
    // by its mode, whether it comes into being.
    if (how == use::update && !gone && regular_file(host) && !copy_file(host, copy)) return {};
    state.removed.erase(host);
    state.copies[host] = copy;
    return copy;
}

}  // namespace

bool start() {
    stop();
    if (!make_private_directory(state.directory)) return false;
    state.on = true;
    return true;
}

bool active() { return state.on; }

// Call this after start, which would clear the entry.
void pass_through(std::string_view dos_path) { state.passed.insert(host_path(dos_path)); }

void stop() {
    if (!state.directory.empty()) remove_directory(state.directory);
    state = overlay{};
}

// Reads the real file even when the preview holds a changed copy.
std::optional<std::string> read_original(std::string_view dos_path) {
    std::string bytes;
    if (!read_whole(host_path(dos_path), bytes)) return std::nullopt;
    return bytes;
}

std::string relative_host_path(std::string_view dos_directory, std::string_view dos_path) {
    std::string dir = host_path(dos_directory);
    const std::string path = host_path(dos_path);
    if (!dir.empty() && dir.back() != host_separator) dir += host_separator;
    if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return path;
    return path.substr(dir.size());
}

bool covers(const std::string& host) { return state.on && state.passed.count(host) == 0; }

std::string route(const std::string& host, use how) {
    if (!covers(host)) return host;
    if (auto copy = state.copies.find(host); copy != state.copies.end()) return copy->second;
    const bool gone = state.removed.count(host) != 0;
    if (how == use::read) {
        if (gone) errno = ENOENT;
        return gone ? std::string() : host;
    }
    if (!tree_allows(host, how, gone)) return {};
    return make_copy(host, how, gone);
}

bool remove(const std::string& host) {
    if (auto copy = state.copies.find(host); copy != state.copies.end()) {
        if (!directory_allows(host)) return false;
        const bool there = regular_file(copy->second);
        remove_copy(copy->second);
        state.copies.erase(copy);
        state.removed.insert(host);
        if (!there) errno = ENOENT;
        return there;
    }
    if (state.removed.count(host) != 0 || !regular_file(host)) {
        errno = ENOENT;
        return false;
    }
    if (!directory_allows(host)) return false;
    state.removed.insert(host);
    return true;
}

bool rename(const std::string& from, const std::string& to) {
    const auto copy_of_from = state.copies.find(from);
    const bool from_gone = state.removed.count(from) != 0;
    std::string moving;
    if (copy_of_from != state.copies.end()) moving = copy_of_from->second;
    else if (!from_gone) moving = make_copy(from, use::update, false);
    if (moving.empty() || !regular_file(moving)) {
        // make_copy may have noted an empty copy for a file that is not there.
        if (auto copy = state.copies.find(from); copy != state.copies.end() && !regular_file(copy->second))
            state.copies.erase(copy);
        errno = ENOENT;
        return false;
    }
    if (from == to) return true;
    // The real rename changes both directories, and puts no file over a directory.
    const bool to_settled = state.copies.count(to) != 0 || state.removed.count(to) != 0;
    if (!directory_allows(from) || !tree_allows(to, use::replace, to_settled)) return false;
    if (auto old = state.copies.find(to); old != state.copies.end()) remove_copy(old->second);
    state.copies[to] = moving;
    state.removed.erase(to);
    state.copies.erase(from);
    state.removed.insert(from);
    return true;
}

}  // namespace kaldero::platform::preview
