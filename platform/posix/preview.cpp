#include "platform/preview_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/fd_io.h"
#include "platform/posix/entries.h"
#include "platform/work_record.h"

namespace kaldero::platform::preview {

namespace {

constexpr const char* directory_prefix = "kaldero-preview-";

bool write_whole(const std::string& host, const std::string& bytes, mode_t mode) {
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = write_all(fd, bytes.data(), bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string temporary_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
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

// A copy that keeps the file's permission bits, so that what the run copies on from it (the
// backup of a source) gets the bits the real run would give it.
bool copy_file(const std::string& from, const std::string& to) {
    std::string bytes;
    struct stat st {};
    if (stat(from.c_str(), &st) != 0 || !read_whole(from, bytes)) return false;
    return write_whole(to, bytes, st.st_mode & 07777);
}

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

bool make_private_directory(std::string& made) {
    const std::string base = temporary_base();
    remove_stale_directories(base);
    std::string pattern = base + "/" + directory_prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    made = pattern;
    return true;
}

void remove_copy(const std::string& copy) { ::unlink(copy.c_str()); }

bool work_name_free(const std::string& host) {
    struct stat real {};
    if (::lstat(host.c_str(), &real) == 0 && !S_ISLNK(real.st_mode) && !proven_leftover(host, facts_from(real))) {
        errno = EEXIST;
        return false;
    }
    return true;
}

}  // namespace kaldero::platform::preview
