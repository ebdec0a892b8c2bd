/*
 * Carries out the file operations with POSIX calls. Most operations on a path go the same way: ask
 * the fault hook, turn the DOS path into a host path, let a preview put its copy in place of it,
 * then make the system call. Where a real name is added or removed, before_entry_change comes
 * ahead of the system call and the matching after_ call follows only on success. Copies and links
 * are built under a temporary name and renamed into place. Directories to flush can be gathered in
 * noted_directories and pushed together at the end.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/preview.h"
#include "platform/screen.h"

namespace kaldero::platform {

using faults::file_op;

namespace {

int open_flags(open_mode mode) {
    switch (mode) {
        case open_mode::read: return O_RDONLY;
        case open_mode::read_write: return O_RDWR;
        case open_mode::read_write_create: return O_RDWR | O_CREAT;
        case open_mode::create: return O_WRONLY | O_CREAT | O_TRUNC;
        case open_mode::append: return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

// Goes by what the mode may do, not by what happens: a read_write_create of a file that already
// exists still counts as a create.
file_op open_kind(open_mode mode) {
    return (mode == open_mode::read || mode == open_mode::read_write) ? file_op::open
                                                                        : file_op::create;
}

// Writes all bytes unless the system refuses; a zero-byte write counts as a full disk. With an
// offset the bytes go there (pwrite: one call instead of a seek and a write), else to the
// file's position.
bool write_all(int fd, const char* data, std::size_t size, off_t offset = -1) {
    // The system may take fewer bytes than offered. If it takes 6 of 10, the next round offers the
    // last 4, at offset + 6 when an offset is in use. A size of 0 succeeds without any call.
    while (size > 0) {
        ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return true;
}

bool close_fd(int fd) {
    // Linux releases the descriptor even when close reports EINTR, so never retry.
    return ::close(fd) == 0;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d". The root needs its own case
// because substr(0, 0) would be empty.
std::string parent_directory(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

// Fills a temporary file beside `to` and renames it over `to`, so a failure on the way leaves an
// old `to` as it was. It lies beside the target because a rename cannot cross file systems.
bool copy_through_temp(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (fstat(in, &st) != 0) {
        int saved = errno;
        close_fd(in);
        errno = saved;
        return false;
    }
    std::string temp = to + ".XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int saved = errno;
        close_fd(in);
        errno = saved;
        return false;
    }
    // mkostemp makes the file for its owner alone, so the bits of the source are set here; the
    // mask drops the file type that st_mode also holds.
    bool ok = fchmod(out, st.st_mode & 07777) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = write_all(out, buffer, static_cast<std::size_t>(n));
    }
    // Flushed before the rename, so that after a crash the name does not lead to data that never
    // reached the disk.
    if (ok) ok = fsync(out) == 0;
    // Taken before the closes, which may overwrite errno. A later step replaces it only when it is
    // the first to fail.
    int saved = errno;
    close_fd(in);
    // The close stands first in the condition so that the descriptor is released even when the
    // copy has already failed.
    if (!close_fd(out) && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), to.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

// In a preview, turns `host` into the copy the operation is to use (empty, with errno ENOENT,
// for a file the run removed) and tells so; the directory entries the program keeps for its
// look-ups are then not the ones changed.
bool routed(std::string& host, preview::use how) {
    // True means only that a preview covers the path; `host` may still come back empty, so callers
    // test it separately.
    if (!preview::covers(host)) return false;
    host = preview::route(host, how);
    if (host.empty()) errno = ENOENT;
    return true;
}

// create empties the file, so its old content is not needed; the other writing modes may build on
// what is there and ask for an update.
preview::use preview_use(open_mode mode) {
    if (mode == open_mode::read) return preview::use::read;
    return mode == open_mode::create ? preview::use::replace : preview::use::update;
}

// Errors after which a copy may still work, such as two different file systems (EXDEV) or a file
// with too many names (EMLINK).
bool links_unsupported(int error) {
    return error == EXDEV || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK || error == ENOSYS;
}

}  // namespace

std::unique_ptr<file> file::open(std::string_view dos_path, open_mode mode) {
    if (faults::should_fail(open_kind(mode))) return nullptr;
    screen::before_wait();
    std::string host = host_path(dos_path);
    const bool copy = routed(host, preview_use(mode));
    if (host.empty()) return nullptr;
    // Any mode with O_CREAT counts, even when the file exists, since the open does not tell
    // whether it made one.
    const bool creates = (open_flags(mode) & O_CREAT) != 0 && !copy;
    if (creates) before_entry_change(host);
    int fd;
    do {
        // The mode 0666 matters only when a file is made, and the umask narrows it. O_CLOEXEC
        // keeps the descriptor out of programs started later.
        fd = ::open(host.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    if (creates) after_entry_added(host);
    // A directory opens for reading on POSIX; as a file it must fail, as it did on DOS. Opening
    // one for writing already fails (EISDIR), so only reading needs the look.
    struct stat st {};
    if (mode == open_mode::read && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close_fd(fd);
        errno = EISDIR;
        return nullptr;
    }
    std::unique_ptr<file> opened(new file(fd));
    opened->held_read_ms_ = faults::read_hold_ms(host);
    return opened;
}

file::~file() {
    if (fd_ >= 0) close_fd(fd_);
}

long file::read(void* buffer, std::size_t size) {
    if (faults::should_fail(file_op::read)) return -1;
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (held_read_ms_ > 0) {
        faults::hold(held_read_ms_);
        // Cleared after the wait, so later reads through this handle go straight on.
        held_read_ms_ = 0;
    }
    ssize_t n;
    do {
        // One successful system call per read: fewer bytes than asked may come back before the
        // end, so a short count alone does not mean the end of the file.
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool file::write(const void* buffer, std::size_t size) {
    bool short_write = false;
    if (faults::should_fail(file_op::write, &short_write)) {
        if (short_write && fd_ >= 0) {
            int saved = errno;
            // Half, rounded down: of 7 bytes the first 3 are written. errno is put back afterwards
            // because this write may change it, and the caller is to see the injected error.
            write_all(fd_, static_cast<const char*>(buffer), size / 2);
            errno = saved;
        }
        return false;
    }
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return write_all(fd_, static_cast<const char*>(buffer), size);
}

bool file::seek(std::int64_t offset) {
    if (faults::should_fail(file_op::seek)) return false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

// The offset must not be negative, because write_all takes a negative one to mean the current file
// position. On Linux a handle opened for append writes at the end whatever the offset says.
bool file::write_at(std::int64_t offset, const void* buffer, std::size_t size) {
    if (faults::should_fail(file_op::seek)) return false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool short_write = false;
    if (faults::should_fail(file_op::write, &short_write)) {
        if (short_write) {
            int saved = errno;
            write_all(fd_, static_cast<const char*>(buffer), size / 2, static_cast<off_t>(offset));
            errno = saved;
        }
        return false;
    }
    // A run writes a string-file record per literal.
    return write_all(fd_, static_cast<const char*>(buffer), size, static_cast<off_t>(offset));
}

std::int64_t file::length() {
    struct stat st {};
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool file::flush() {
    if (faults::should_fail(file_op::flush)) return false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    screen::before_wait();
    return fsync(fd_) == 0;
}

bool file::flush_file_system() {
    if (faults::should_fail(file_op::flush)) return false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    screen::before_wait();
    // syncfs pushes everything on the file system that holds this file, so one call can cover many
    // files written there. For fault counting it is a flush like any other.
    return syncfs(fd_) == 0;
}

// Files with the same number lie on one file system, so one flush_file_system covers them all.
std::optional<std::uint64_t> file::device() {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

bool file::close() {
    bool fail = faults::should_fail(file_op::close);
    // The real close below may change errno, so the one set by an injected failure is kept for the
    // report.
    int saved = errno;
    if (fd_ < 0) {
        if (!fail) errno = EBADF;
        return false;
    }
    // Even an injected failure releases the descriptor, as a real failing close does.
    bool ok = close_fd(fd_);
    // Cleared even when the close failed. Otherwise a second close() or the destructor could close
    // a number that by then belongs to another open file.
    fd_ = -1;
    if (fail) {
        errno = saved;
        return false;
    }
    return ok;
}

std::optional<dos_file_time> file::last_write() {
    struct stat st {};
    if (fd_ < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    if (fstat(fd_, &st) != 0) return std::nullopt;
    return dos_time_from_epoch(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

bool file_exists(std::string_view dos_path) {
    struct stat st {};
    std::string host = host_path(dos_path);
    // The result is not needed: a file removed in the preview leaves `host` empty and counts as
    // missing.
    routed(host, preview::use::read);
    if (host.empty() || stat(host.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

bool is_directory(std::string_view dos_path) {
    struct stat st {};
    std::string host = host_path(dos_path);
    routed(host, preview::use::read);
    if (host.empty() || stat(host.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

bool remove_file(std::string_view dos_path) {
    if (faults::should_fail(file_op::remove)) return false;
    const std::string host = host_path(dos_path);
    // Asked after the fault hook, so an injected failure strikes in a preview too.
    if (preview::covers(host)) return preview::remove(host);
    before_entry_change(host);
    if (::unlink(host.c_str()) != 0) return false;
    after_entry_removed(host);
    return true;
}

bool rename_file(std::string_view from, std::string_view to) {
    if (faults::should_fail(file_op::rename)) return false;
    std::string host_from = host_path(from);
    std::string host_to = host_path(to);
    if (preview::covers(host_from)) return preview::rename(host_from, host_to);
    before_entry_change(host_from);
    before_entry_change(host_to);
    if (::rename(host_from.c_str(), host_to.c_str()) != 0) return false;
    after_entry_removed(host_from);
    after_entry_added(host_to);
    return true;
}

bool link_or_copy(std::string_view from, std::string_view to) {
    if (faults::should_fail(file_op::link)) return false;
    std::string host_from = host_path(from);
    std::string host_to = host_path(to);
    if (preview::covers(host_to)) {
        // The copy of `to` is made from what the run reads as `from`.
        routed(host_from, preview::use::read);
        routed(host_to, preview::use::replace);
        // Always a copy here: a hard link would share its data with `from`, and a later write in
        // place through one name would show in the other.
        return !host_from.empty() && !host_to.empty() && copy_through_temp(host_from, host_to);
    }
    // Both names may already be one file (a directory named twice, or an earlier link):
    // removing the target first would then destroy the only copy.
    struct stat st_from {}, st_to {};
    if (stat(host_from.c_str(), &st_from) != 0) return false;
    // Device and inode together name a file; the inode alone may repeat on another file system. A
    // target that does not exist simply falls through. The early return matters for the rename
    // below as well: between two names of one file, rename does nothing and would leave the
    // temporary name behind.
    if (stat(host_to.c_str(), &st_to) == 0 && st_from.st_dev == st_to.st_dev &&
        st_from.st_ino == st_to.st_ino) {
        return true;
    }
    // The new name is made beside the target and renamed over it, so an old target stays
    // whole until the new one is complete.
    before_entry_change(host_to);
    // In process 41, "A.BAK" gets the temporary name "A.BAK.lnk41". A leftover of that name is
    // removed first, because link fails on a name that exists.
    std::string temp = host_to + ".lnk" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::link(host_from.c_str(), temp.c_str()) == 0) {
        if (::rename(temp.c_str(), host_to.c_str()) == 0) {
            after_entry_added(host_to);
            return true;
        }
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Still the errno of link, so no other call may come in between. Errors that do not speak
    // against links as such, a full disk for one, go back to the caller without a try at copying.
    if (!links_unsupported(errno)) return false;
    if (!copy_through_temp(host_from, host_to)) return false;
    after_entry_added(host_to);
    return true;
}

bool copy_permissions(std::string_view from, std::string_view to) {
    struct stat st {};
    std::string host_from = host_path(from);
    std::string host_to = host_path(to);
    routed(host_from, preview::use::read);
    routed(host_to, preview::use::read);
    if (host_from.empty() || host_to.empty() || stat(host_from.c_str(), &st) != 0) return false;
    return ::chmod(host_to.c_str(), st.st_mode & 07777) == 0;
}

std::optional<dos_file_time> file_date(std::string_view dos_path) {
    struct stat st {};
    std::string host = host_path(dos_path);
    routed(host, preview::use::read);
    if (host.empty() || stat(host.c_str(), &st) != 0) return std::nullopt;
    return dos_time_from_epoch(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

dos_file_time dos_time_from_epoch(std::int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900: 2024 is held as 124, and 124 + 1900 - 1980 gives 44. Years outside
    // 1980 to 2107 are pinned to the nearer end while the other fields stay, so a day in 1975
    // keeps its month and day under year 0.
    int year = local.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    dos_file_time out;
    out.month = static_cast<unsigned>(local.tm_mon + 1);
    out.day = static_cast<unsigned>(local.tm_mday);
    out.year = static_cast<unsigned>(year);
    out.hour = static_cast<unsigned>(local.tm_hour);
    out.minute = static_cast<unsigned>(local.tm_min);
    out.two_seconds = static_cast<unsigned>(local.tm_sec / 2);
    return out;
}

namespace {

// Host directories waiting for a flush. They are compared as text, so repeats of one spelling fall
// together but two spellings of one directory are both pushed.
std::set<std::string> noted_directories;

// A new or renamed entry is part of its directory's data, so flushing the file itself need not
// make the name last. The directory is opened for reading only, which is enough for fsync.
bool flush_host_directory(const std::string& dir) {
    if (faults::should_fail(file_op::flush)) return false;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    int saved = errno;
    close_fd(fd);
    if (!ok) errno = saved;
    return ok;
}

}  // namespace

bool flush_directory_of(std::string_view dos_path) {
    return flush_host_directory(parent_directory(host_path(dos_path)));
}

void flush_directory_later(std::string_view dos_path) {
    // parent_directory returns at least one character, and front() below relies on that.
    std::string dir = parent_directory(host_path(dos_path));
    // Held whole, so that a change of the working directory cannot send the push elsewhere.
    if (dir.front() != '/') {
        char cwd[4096];
        // In "/work", "out" becomes "/work/out" and "." becomes "/work/.". If getcwd fails, the
        // relative path is kept.
        if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    noted_directories.insert(std::move(dir));
}

bool flush_noted_directories() {
    bool ok = true;
    // The flush stands left of the && so that every directory is tried; the other way round, the
    // first failure would skip the rest.
    for (const std::string& dir : noted_directories) ok = flush_host_directory(dir) && ok;
    // Emptied after a failure too, so a second call does not try the failed directories again.
    noted_directories.clear();
    return ok;
}

}  // namespace kaldero::platform
