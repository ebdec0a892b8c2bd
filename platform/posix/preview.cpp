#include "platform/preview.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/fd_io.h"
#include "platform/paths.h"

namespace kaldero::platform::preview {

namespace {

constexpr const char* directory_prefix = "kaldero-preview-";

struct overlay {
    bool on = false;
    std::string directory;
    unsigned next_copy = 0;
    std::map<std::string, std::string> copies;  // host path -> its copy
    std::set<std::string> removed;              // host paths the run removed
    std::set<std::string> passed;               // host paths left alone
};

overlay state;

std::string temporary_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

bool regular_file(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_whole(const std::string& host, std::string& bytes) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_all(fd, bytes);
    ::close(fd);
    return ok;
}

bool write_whole(const std::string& host, const std::string& bytes, mode_t mode) {
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = write_all(fd, bytes.data(), bytes.size());
    return ::close(fd) == 0 && ok;
}

// A copy that keeps the file's permission bits, so that what the run copies on from it (the
// backup of a source) gets the bits the real run would give it.
bool copy_file(const std::string& from, const std::string& to) {
    std::string bytes;
    struct stat st {};
    if (stat(from.c_str(), &st) != 0 || !read_whole(from, bytes)) return false;
    return write_whole(to, bytes, st.st_mode & 07777);
}

std::string new_copy_name() { return state.directory + "/" + std::to_string(++state.next_copy); }

// The checks below ask the tree itself what the real run's call would meet there, so that a
// preview fails where the real run would, and with the same errno.

// The real run may add, rename or remove an entry of `host`'s directory.
bool directory_allows(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    return ::access(directory.c_str(), W_OK | X_OK) == 0;
}

// The real run may make `host` anew or put another file under its name (`replace`), or write
// the file there in place, or make it when there is none (`update`): the name is free, or holds
// a file the run may replace. `settled`: the run itself made or removed the name before, which
// leaves only its directory to ask.
bool tree_allows(const std::string& host, use how, bool settled) {
    struct stat entry {};
    if (settled || lstat(host.c_str(), &entry) != 0) return directory_allows(host);
    if (how == use::replace) {
        if (S_ISDIR(entry.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return directory_allows(host);
    }
    // Written in place, through a link: only a regular file the run may write.
    struct stat target {};
    if (stat(host.c_str(), &target) != 0) return false;
    if (!S_ISREG(target.st_mode)) {
        errno = S_ISDIR(target.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return ::access(host.c_str(), W_OK) == 0;
}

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

// Removes a directory of copies: they are plain files, never directories.
void remove_directory(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
    ::rmdir(dir.c_str());
}

// Directories of previews that ended without stopping (killed): those of this user whose
// process is gone.
void remove_stale_directories(const std::string& base) {
    DIR* d = opendir(base.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stale;
    const std::string prefix = directory_prefix;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        const std::string path = base + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            stale.push_back(path);
    }
    closedir(d);
    for (const std::string& path : stale) remove_directory(path);
}

}  // namespace

bool start() {
    stop();
    const std::string base = temporary_base();
    remove_stale_directories(base);
    std::string pattern = base + "/" + directory_prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    state.directory = pattern;
    state.on = true;
    return true;
}

bool active() { return state.on; }

void pass_through(std::string_view dos_path) { state.passed.insert(host_path(dos_path)); }

void stop() {
    if (!state.directory.empty()) remove_directory(state.directory);
    state = overlay{};
}

std::optional<std::string> read_original(std::string_view dos_path) {
    std::string bytes;
    if (!read_whole(host_path(dos_path), bytes)) return std::nullopt;
    return bytes;
}

std::string relative_host_path(std::string_view dos_directory, std::string_view dos_path) {
    std::string dir = host_path(dos_directory);
    const std::string path = host_path(dos_path);
    if (!dir.empty() && dir.back() != '/') dir += '/';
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
        ::unlink(copy->second.c_str());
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
    if (auto old = state.copies.find(to); old != state.copies.end()) ::unlink(old->second.c_str());
    state.copies[to] = moving;
    state.removed.erase(to);
    state.copies.erase(from);
    state.removed.insert(from);
    return true;
}

}  // namespace kaldero::platform::preview
