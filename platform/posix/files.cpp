#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/files_host.h"
#include "platform/moments.h"
#include "platform/paths.h"
#include "platform/posix/entries.h"
#include "platform/posix/fd_io.h"
#include "platform/terminal.h"
#include "platform/threads.h"
#include "platform/work_record.h"

namespace kaldero::platform {


// The descriptors behind the handles files.h keeps opaque.
struct host_access {
    static int fd(const host_file& f) { return static_cast<int>(f.handle_); }
    static int fd(const directory_hold& h) { return static_cast<int>(h.handle_); }
};

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// A mode that may make the file's entry.
bool may_create(open_mode mode) { return mode != open_mode::read && mode != open_mode::read_write; }

bool close_fd(int fd) {
    // Linux releases the descriptor even when close reports EINTR, so never retry.
    return ::close(fd) == 0;
}

std::string parent_directory(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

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
    bool ok = fchmod(out, st.st_mode & 07777) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = write_all(out, buffer, static_cast<std::size_t>(n));
    }
    if (ok) ok = fsync(out) == 0;
    int saved = errno;
    close_fd(in);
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


bool links_unsupported(int error) {
    return error == EXDEV || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK || error == ENOSYS;
}

int open_retrying(const std::string& host, int flags) {
    int fd;
    do {
        fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Where a host path's entry is reached: its directory's descriptor and its last name when the
// directory is held, else the path itself from the working directory. Every create, link,
// rename, removal and look at an entry in a held directory (hold_directory_of) goes through its
// descriptor, so that a directory swapped for a link meanwhile cannot send a later step
// elsewhere.
struct at_name {
    int dir = AT_FDCWD;
    std::string name;
};

at_name at_of(const std::string& host) {
    if (any_directory_held()) {
        if (const std::shared_ptr<directory_hold> hold = live_hold_of(parent_directory(host))) {
            const std::size_t slash = host.find_last_of('/');
            return {host_access::fd(*hold), slash == std::string::npos ? host : host.substr(slash + 1)};
        }
    }
    return {AT_FDCWD, host};
}

int open_at(const at_name& at, int flags) {
    int fd;
    do {
        fd = ::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool lstat_at(const at_name& at, struct stat& st) { return fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; }
bool unlink_at(const at_name& at) { return unlinkat(at.dir, at.name.c_str(), 0) == 0; }

// A symbolic link planted at a name the program makes goes (what it leads to stays); any
// other entry of the name stays, and the make then fails on it.
void remove_planted_link(const at_name& at) {
    struct stat st {};
    if (lstat_at(at, st) && S_ISLNK(st.st_mode)) unlink_at(at);
}

bool lstat_asked(const std::string& host, struct stat& st) {
    return lstat_at(at_of(host), st);
}

bool fstat_asked(int fd, struct stat& st) {
    return fstat(fd, &st) == 0;
}

// A new file under the name (see make_afresh), without following a link there; removing a
// symbolic link never touches what it leads to.
int create_afresh(const std::string& host, int flags, bool noted, bool any_goes = false) {
    const int exclusive = flags | O_CREAT | O_EXCL | O_NOFOLLOW;
    const at_name at = at_of(host);
    const auto make = [&] { return static_cast<std::intptr_t>(open_at(at, exclusive)); };
    const auto remove = [&](const entry_facts&) {
        if (!unlink_at(at)) return false;
        after_entry_removed(host);
        return true;
    };
    // Noted as made (note_made) by the caller, which looks at the new file anyway.
    return fd_of(make_afresh(host, noted, any_goes, make, remove));
}

// Opens an existing file (without blocking on a FIFO); when there is none and `create` is set,
// makes it new without following a link left at the name. `made` tells which it was.
int open_or_create(const std::string& host, int flags, bool create, bool& made) {
    int fd = -1;
    const at_name at = at_of(host);
    // Another process may make the file between the two tries: then it is opened as it is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = open_at(at, flags | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT || !create) return fd;
        fd = open_at(at, flags | O_CREAT | O_EXCL | O_NOFOLLOW);
        made = fd >= 0;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return fd;
}

// The descriptor, and in `made` whether the file was made new (then opened without
// O_NONBLOCK).
int open_host(const std::string& host, open_mode mode, bool& made, bool noted) {
    made = false;
    switch (mode) {
        case open_mode::read: return open_or_create(host, O_RDONLY, false, made);
        // A file written in place is never reached through a link.
        case open_mode::read_write: return open_or_create(host, O_RDWR | O_NOFOLLOW, false, made);
        case open_mode::read_write_create: return open_or_create(host, O_RDWR | O_NOFOLLOW, true, made);
        case open_mode::create: made = true; return create_afresh(host, O_WRONLY, noted);
        case open_mode::replace: made = true; return create_afresh(host, O_WRONLY, false, true);
        case open_mode::append: return open_or_create(host, O_WRONLY | O_APPEND | O_NOFOLLOW, true, made);
    }
    errno = EINVAL;
    return -1;
}

// What stat (or, with follow false, lstat) tells of a looked-up entry: the look-up's own lstat
// answers unless the entry is a link to follow, and a name its directory does not hold is not
// asked for again.
bool stat_of_resolved(const resolved_path& where, entry_facts& facts, bool follow = true) {
    if (where.absent) {
        errno = ENOENT;
        return false;
    }
    if (where.seen && !(follow && where.entry.kind == entry_kind::link)) {
        facts = where.entry;
        return true;
    }
    if (where.host.empty()) return false;
    struct stat st {};
    if ((follow ? stat(where.host.c_str(), &st) : lstat(where.host.c_str(), &st)) == 0) {
        facts = facts_from(st);
        return true;
    }
    // Not found under the program's spelling, while the names on disk could not be read.
    if (errno == ENOENT && where.listing_failed) errno = EIO;
    return false;
}

}  // namespace

std::unique_ptr<file> file::open(std::string_view dos_path, open_mode mode) {
    terminal::before_wait();
    resolved_path where = resolve_path(dos_path);
    std::string& host = where.host;
    const bool creates = may_create(mode);
    // A file the look-up saw is opened as it is, without a change to its directory, unless
    // the mode makes it afresh; were it gone meanwhile and made here, the kept names of its
    // directory are read again instead of being told of the change.
    const bool opens_seen = creates && mode != open_mode::create && mode != open_mode::replace && where.seen;
    // A look-up that has just checked the directory's kept names needs no second look.
    if (creates && !opens_seen && !where.names_checked) before_entry_change(host);
    bool made = false;
    int fd = open_host(host, mode, made, true);
    if (fd < 0) return nullptr;
    if (creates && !opens_seen) after_entry_added(host);
    if (opens_seen && made) forget_directory_of(host);
    // Only a regular file is a file here: a directory opens for reading on POSIX, and a FIFO or
    // a device would hang the run or feed it without end.
    struct stat st {};
    if (!fstat_asked(fd, st) || !S_ISREG(st.st_mode)) {
        const int error = st.st_mode == 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close_fd(fd);
        errno = error;
        return nullptr;
    }
    if (mode == open_mode::create) note_made(host, facts_from(st));
    // Written in place, a file with a second name would change that other file too.
    if (mode != open_mode::read && st.st_nlink > 1) {
        close_fd(fd);
        errno = EMLINK;
        return nullptr;
    }
    // Opened without blocking so that a FIFO could not hold the open; reads and writes of a
    // regular file block as usual (Linux reads and writes a regular file alike with the flag or
    // without: it stays). A file made here was opened without it.
#ifndef __linux__
    if (!made) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
#endif
    std::unique_ptr<host_file> opened(new host_file(fd));
    opened->held_read_ms_ = test_holds::read_hold_ms(host);
    opened->read_only_ = (st.st_mode & 0222) == 0;
    opened->opened_version_ = version_from(st);
    if (where.seen) opened->named_by_link_ = where.entry.kind == entry_kind::link;
    return opened;
}

namespace {

// The write-back hints are given by one helper thread, so that the thread converting files
// does not wait while the system queues a finished file's writes. A descriptor is neither
// flushed nor closed while its hint is still to be given.
struct write_back_starter {
    std::mutex lock;
    std::condition_variable asked;
    std::condition_variable given;
    std::vector<int> waiting;
    int starting = -1;  // the descriptor whose hint is being given
};

void start_write_back_now(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

void give_hints(write_back_starter& s) {
    std::unique_lock guard(s.lock);
    for (;;) {
        s.asked.wait(guard, [&] { return !s.waiting.empty(); });
        s.starting = s.waiting.front();
        s.waiting.erase(s.waiting.begin());
        guard.unlock();
        start_write_back_now(s.starting);
        guard.lock();
        s.starting = -1;
        s.given.notify_all();
    }
}

// Started with the first hint and never destroyed (its thread is never joined), so that a
// run ended by exit() meets no joinable thread; nullptr when no thread could be started.
write_back_starter* hint_giver() {
    static write_back_starter* const starter = []() -> write_back_starter* {
        auto* s = new write_back_starter;
        try {
            start_helper_thread([s] { give_hints(*s); }).detach();
        } catch (...) {
            delete s;
            return nullptr;
        }
        return s;
    }();
    return starter;
}

}  // namespace

void host_file::hint_given() {
    if (!hinted_) return;
    hinted_ = false;
    write_back_starter* s = hint_giver();
    if (s == nullptr) return;
    std::unique_lock guard(s->lock);
    s->given.wait(guard, [&] {
        return s->starting != fd_of(handle_) && std::find(s->waiting.begin(), s->waiting.end(), fd_of(handle_)) == s->waiting.end();
    });
}

host_file::~host_file() {
    hint_given();
    if (handle_ != closed) close_fd(fd_of(handle_));
}

long host_read(std::intptr_t handle, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd_of(handle), buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool host_write(std::intptr_t handle, const void* buffer, std::size_t size, std::int64_t offset) {
    return write_all(fd_of(handle), static_cast<const char*>(buffer), size, static_cast<off_t>(offset));
}

bool host_seek(std::intptr_t handle, std::int64_t offset) {
    return ::lseek(fd_of(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t host_length(std::intptr_t handle) {
    struct stat st {};
    if (fstat(fd_of(handle), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool host_set_length(std::intptr_t handle, std::int64_t length) {
    int result;
    do {
        result = ::ftruncate(fd_of(handle), static_cast<off_t>(length));
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool host_file::flush() {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    hint_given();
    terminal::before_wait();
    return fsync(fd_of(handle_)) == 0;
}

// An open descriptor keeps no other writer out.
bool host_file::let_others_write() { return true; }
bool host_file::take_back() { return true; }

void host_file::start_write_back() {
    if (handle_ == closed || hinted_) return;
    write_back_starter* s = hint_giver();
    if (s == nullptr) {
        start_write_back_now(fd_of(handle_));
        return;
    }
    {
        std::lock_guard guard(s->lock);
        s->waiting.push_back(fd_of(handle_));
    }
    hinted_ = true;
    s->asked.notify_one();
}

namespace {

// At most this many flushes wait at once: enough to keep a disk's queue full, few enough not
// to crowd a busy machine.
constexpr std::size_t flush_threads = 8;

bool data_to_disk(int fd) {
    int result;
    do {
        result = fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

// The flushes of the barriers, on threads of their own that wait for work: a started barrier
// is waited for only when its end is asked.
struct flushes_in_flight {
    std::vector<int> fds;  // second descriptors of the files to push; -1 for one not pushed
    std::vector<char> ok;  // char, not bool: each thread writes its own elements
    std::size_t left = 0;  // flushes not yet done
    bool queued = false;   // handed to the flushers' threads
    long held_ms = 0;
    std::condition_variable done;
    // A barrier never waited for (its run ended otherwise) lets its descriptors go once its
    // last flush is done, which holds it until then.
    ~flushes_in_flight() {
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

namespace {

struct flusher_pool {
    std::mutex lock;
    std::condition_variable asked;
    std::vector<std::pair<std::shared_ptr<flushes_in_flight>, std::size_t>> jobs;
};

void flush_jobs(flusher_pool& pool) {
    std::unique_lock guard(pool.lock);
    for (;;) {
        pool.asked.wait(guard, [&] { return !pool.jobs.empty(); });
        auto [flushes, k] = std::move(pool.jobs.back());
        pool.jobs.pop_back();
        guard.unlock();
        if (flushes->held_ms > 0) test_holds::hold(flushes->held_ms);
        const bool ok = data_to_disk(flushes->fds[k]);
        guard.lock();
        flushes->ok[k] = ok ? 1 : 0;
        if (--flushes->left == 0) flushes->done.notify_all();
    }
}

// Started with the first barrier and never destroyed (its threads are never joined), as the
// write-back hints' thread; nullptr when no thread could be started.
flusher_pool* flushers() {
    static flusher_pool* const pool = []() -> flusher_pool* {
        auto* p = new flusher_pool;
        std::size_t started = 0;
        for (; started < flush_threads; ++started) {
            try {
                start_helper_thread([p] { flush_jobs(*p); }).detach();
            } catch (...) {
                break;
            }
        }
        if (started > 0) return p;
        delete p;
        return nullptr;
    }();
    return pool;
}

}  // namespace

std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files) {
    auto flushes = std::make_shared<flushes_in_flight>();
    flushes->fds.assign(files.size(), -1);
    flushes->ok.assign(files.size(), 0);
    flushes->held_ms = test_holds::sync_hold_ms();
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < files.size(); ++i) {
        host_file* const host = dynamic_cast<host_file*>(files[i]);
        if (host == nullptr) continue;
        if (!host->is_open()) continue;
        host->hint_given();
        flushes->fds[i] = fcntl(host_access::fd(*host), F_DUPFD_CLOEXEC, 0);
        if (flushes->fds[i] >= 0) wanted.push_back(i);
    }
    if (wanted.empty()) return flushes;
    terminal::before_wait();
    flusher_pool* pool = flushers();
    if (pool == nullptr) {
        for (const std::size_t k : wanted) {
            if (flushes->held_ms > 0) test_holds::hold(flushes->held_ms);
            flushes->ok[k] = data_to_disk(flushes->fds[k]) ? 1 : 0;
        }
        return flushes;
    }
    {
        std::lock_guard guard(pool->lock);
        flushes->left = wanted.size();
        flushes->queued = true;
        for (const std::size_t k : wanted) pool->jobs.emplace_back(flushes, k);
    }
    pool->asked.notify_all();
    return flushes;
}

std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) {
    if (flushes->queued) {
        flusher_pool* pool = flushers();
        std::unique_lock guard(pool->lock);
        flushes->done.wait(guard, [&] { return flushes->left == 0; });
    }
    bool any = false;
    for (int& fd : flushes->fds) {
        if (fd < 0) continue;
        any = true;
        close_fd(fd);
        fd = -1;
    }
    if (flushes->held_ms > 0 && any) test_holds::hold(flushes->held_ms);
    return std::vector<bool>(flushes->ok.begin(), flushes->ok.end());
}

std::vector<bool> flush_together(const std::vector<file*>& files) {
    return end_flush_together(start_flush_together(files));
}

std::optional<std::uint64_t> host_file::volume() {
    struct stat st {};
    if (handle_ == closed || fstat(fd_of(handle_), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

std::optional<file_identity> host_file::identity() {
    struct stat st {};
    if (handle_ == closed || fstat(fd_of(handle_), &st) != 0) return std::nullopt;
    return identity_from(st);
}

std::optional<file_version> host_file::version() {
    struct stat st {};
    if (handle_ == closed || fstat(fd_of(handle_), &st) != 0) return std::nullopt;
    return version_from(st);
}

std::optional<entry_facts> host_file::facts() {
    struct stat st {};
    if (handle_ == closed || fstat(fd_of(handle_), &st) != 0) return std::nullopt;
    return facts_from(st);
}

bool host_file::close() {
    hint_given();
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    bool ok = close_fd(fd_of(handle_));
    handle_ = closed;
    return ok;
}

std::optional<dos_file_time> host_file::last_write() {
    struct stat st {};
    if (handle_ == closed) {
        errno = EBADF;
        return std::nullopt;
    }
    if (fstat(fd_of(handle_), &st) != 0) return std::nullopt;
    return dos_time_from_epoch(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

namespace {

resolved_path looked_at(std::string_view dos_path) { return resolve_path(dos_path); }

}  // namespace

bool stat_looked_at(std::string_view dos_path, entry_facts& st) { return stat_of_resolved(looked_at(dos_path), st); }

std::optional<file_identity> entry_identity_of(std::string_view dos_path) {
    // A name spelled as on disk in a held directory is asked of that directory at once: the
    // look-up by path would end there too.
    if (any_directory_held()) {
        const std::string spelled = spelled_host_path(dos_path);
        if (const at_name at = at_of(spelled); at.dir != AT_FDCWD && !spelled.empty()) {
            struct stat st {};
            if (lstat_at(at, st)) return identity_from(st);
            if (errno != ENOENT) return std::nullopt;
        }
    }
    const resolved_path where = looked_at(dos_path);
    // In a held directory the entry is asked of the directory the pass works in.
    if (const at_name at = at_of(where.host); at.dir != AT_FDCWD && !where.host.empty()) {
        struct stat st {};
        if (!lstat_at(at, st)) return std::nullopt;
        return identity_from(st);
    }
    entry_facts st;
    if (!stat_of_resolved(where, st, false)) return std::nullopt;
    return st.version.identity;
}

std::optional<file_version> version_of(std::string_view dos_path, std::string* host) {
    resolved_path where = resolve_path(dos_path);
    if (host != nullptr) *host = where.host;
    entry_facts st;
    if (!stat_of_resolved(where, st)) return std::nullopt;
    return st.version;
}

std::string directory_of_host(const std::string& host) { return parent_directory(host); }

std::intptr_t open_directory_to_hold(const std::string& dir) { return open_retrying(dir, O_RDONLY | O_DIRECTORY); }

void close_held_directory(std::intptr_t handle) { close_fd(fd_of(handle)); }

bool stat_entry_looked_at(std::string_view dos_path, entry_facts& st) {
    return stat_of_resolved(looked_at(dos_path), st, false);
}

std::string through_links(std::string_view dos_path) {
    const resolved_path where = resolve_path(dos_path);
    const std::string& host = where.host;
    entry_facts st;
    if (!stat_of_resolved(where, st, false) || st.kind != entry_kind::link) return std::string(dos_path);
    char* resolved = realpath(host.c_str(), nullptr);
    if (resolved == nullptr) return std::string(dos_path);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool remove_entry_at(const std::string& host) {
    before_entry_change(host);
    if (!unlink_at(at_of(host))) return false;
    after_entry_removed(host);
    return true;
}

bool rename_entry(const std::string& from, const std::string& to) {
    before_entry_renamed(from, to);
    if (const long held_ms = test_holds::sync_hold_ms(); held_ms > 0) test_holds::hold(held_ms);
    const at_name from_at = at_of(from);
    const at_name to_at = at_of(to);
    if (::renameat(from_at.dir, from_at.name.c_str(), to_at.dir, to_at.name.c_str()) != 0) return false;
    after_entry_renamed(from, to);
    return true;
}

bool link_or_copy(std::string_view from, std::string_view to) {
    const resolved_path from_entry = resolve_path(from);
    const resolved_path to_entry = resolve_path(to);
    std::string host_from = from_entry.host;
    std::string host_to = to_entry.host;
    // Both names may already be one file (a directory named twice, or an earlier link):
    // removing the target first would then destroy the only copy.
    entry_facts st_from, st_to;
    if (!stat_of_resolved(from_entry, st_from)) return false;
    // The target's own entry: a link planted there must be replaced, not taken for the file.
    const bool target_there = stat_of_resolved(to_entry, st_to, false);
    if (target_there && st_from.version.identity.same_file(st_to.version.identity)) return true;
    if (!to_entry.names_checked) before_entry_change(host_to);
    int error = EEXIST;
    const at_name from_at = at_of(host_from);
    const at_name to_at = at_of(host_to);
    const auto link_to = [&](const at_name& name) {
        return ::linkat(from_at.dir, from_at.name.c_str(), name.dir, name.name.c_str(), 0) == 0;
    };
    // A name nothing holds takes the link at once: it appears whole or not at all.
    if (!target_there) {
        if (link_to(to_at)) {
            after_entry_added(host_to);
            return true;
        }
        error = errno;
    }
    // An old target (or one made meanwhile) stays whole until the new name is complete: the
    // link is made beside it and renamed over it.
    if (error == EEXIST) {
        const at_name temp = at_of(host_to + ".lnk" + std::to_string(::getpid()));
        remove_planted_link(temp);
        if (link_to(temp)) {
            if (::renameat(temp.dir, temp.name.c_str(), to_at.dir, to_at.name.c_str()) == 0) {
                after_entry_added(host_to);
                return true;
            }
            int saved = errno;
            unlink_at(temp);
            errno = saved;
            return false;
        }
        error = errno;
    }
    errno = error;
    if (!links_unsupported(error)) return false;
    if (!copy_through_temp(host_from, host_to)) return false;
    after_entry_added(host_to);
    return true;
}

bool copy_permissions(std::string_view from, std::string_view to) {
    entry_facts st;
    const resolved_path from_entry = looked_at(from);
    const resolved_path to_entry = looked_at(to);
    const std::string& host_from = from_entry.host;
    const std::string& host_to = to_entry.host;
    if (host_from.empty() || host_to.empty() || !stat_of_resolved(from_entry, st)) return false;
    // A file that has the owner, group and mode already (the usual work file, made by the
    // source's owner under the usual umask) needs no change.
    const mode_t wanted = static_cast<mode_t>(st.permissions);
    if (to_entry.seen && to_entry.entry.kind == entry_kind::regular && to_entry.entry.owner == st.owner &&
        to_entry.entry.group == st.group && to_entry.entry.permissions == st.permissions) {
        return true;
    }
    // Owner and group first: a change of owner clears the set-user and set-group bits. A user
    // may not give a file away, and may give it only a group of their own; what they may not
    // set (or a file system without owners) leaves the file theirs.
    auto not_settable = [](int error) {
        return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
    };
    const at_name to_at = at_of(host_to);
    const auto change_owner = [&](uid_t owner) {
        return fchownat(to_at.dir, to_at.name.c_str(), owner, static_cast<gid_t>(st.group), AT_SYMLINK_NOFOLLOW) == 0;
    };
    if (!change_owner(static_cast<uid_t>(st.owner))) {
        if (!not_settable(errno)) return false;
        if (!change_owner(static_cast<uid_t>(-1)) && !not_settable(errno)) return false;
    }
    if (fchmodat(to_at.dir, to_at.name.c_str(), wanted, 0) == 0) return true;
    // A file system that keeps one mode for every file (FAT) refuses the change but already
    // gives the new file the bits the old one has.
    const int error = errno;
    struct stat now {};
    if (fstatat(to_at.dir, to_at.name.c_str(), &now, 0) == 0 && (now.st_mode & 07777) == wanted) return true;
    errno = error;
    return false;
}

std::tm local_time(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

bool flush_host_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    int saved = errno;
    close_fd(fd);
    if (!ok) errno = saved;
    return ok;
}

bool flush_directory_of(std::string_view dos_path) {
    return flush_host_directory(parent_directory(host_path(dos_path)));
}

std::string directory_to_note(std::string_view dos_path) {
    std::string dir = parent_directory(host_path(dos_path));
    if (dir.front() != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    return dir;
}

namespace {

struct held_lock {
    int fd;
    dev_t device;
    ino_t inode;
};

std::vector<held_lock> held_locks;

}  // namespace

lock_result lock_directory(std::string_view dos_dir) {
    std::string host = host_path(dos_dir);
    if (host.empty()) host = ".";
    const int fd = open_retrying(host, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? lock_result::absent : lock_result::unsupported;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close_fd(fd);
        return lock_result::unsupported;
    }
    // A second lock through another name of a directory already locked would be refused.
    for (const held_lock& h : held_locks) {
        if (h.device == st.st_dev && h.inode == st.st_ino) {
            close_fd(fd);
            return lock_result::locked;
        }
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        held_locks.push_back({fd, st.st_dev, st.st_ino});
        return lock_result::locked;
    }
    const int error = errno;
    close_fd(fd);
    errno = error;
    if (error == EWOULDBLOCK) return lock_result::busy;
    return lock_unsupported(error) ? lock_result::unsupported : lock_result::failed;
}

std::string working_directory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
}

void release_directory_locks() {
    for (const held_lock& h : held_locks) close_fd(h.fd);
    held_locks.clear();
}

void remove_leftover_link_names(std::string_view dos_dir) {
    std::string host = host_path(dos_dir);
    if (host.empty()) host = ".";
    DIR* d = opendir(host.c_str());
    if (d == nullptr) return;
    std::vector<std::string> leftovers;
    while (dirent* entry = readdir(d)) {
        const std::string name(entry->d_name);
        if (leftover_link_name(name)) leftovers.push_back(host + "/" + name);
    }
    closedir(d);
    for (const std::string& path : leftovers) {
        // A second name of a file, or a link: removing it loses no file. A file with no other
        // name is not one the program left.
        struct stat st {};
        if (!lstat_asked(path, st) || !(S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink >= 2))) continue;
        before_entry_change(path);
        if (::unlink(path.c_str()) == 0) after_entry_removed(path);
    }
}

std::optional<std::string> read_host_file(const std::string& host, std::size_t limit) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    const bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<unsigned long long>(st.st_size) <= limit &&
                      (bytes.reserve(static_cast<std::size_t>(st.st_size)), read_all(fd, bytes)) &&
                      bytes.size() <= limit;
    ::close(fd);
    if (!read) return std::nullopt;
    return bytes;
}

// The record of the work files in flight (work_record.h), by descriptor and path.

std::string whole_host_path(const std::string& host) {
    if (!host.empty() && host.front() == '/') return host;
    return run_directory() + "/" + host;
}

bool look_at_entry(const std::string& host, entry_facts& facts) {
    struct stat st {};
    if (!lstat_asked(host, st)) return false;
    facts = facts_from(st);
    return true;
}

bool look_at_entry_quietly(const std::string& host, entry_facts& facts) {
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return false;
    facts = facts_from(st);
    return true;
}

std::optional<std::string> read_record(const std::string& at) {
    const int fd = open_retrying(at, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    const bool usable = fstat(fd, &st) == 0 && plain_file_entry(facts_from(st)) && read_all(fd, text);
    close_fd(fd);
    if (!usable) return std::nullopt;
    return text;
}

// The record's own entry is made and removed as the program's other changes are told
// (paths.h), so that the kept names of the working directory stay those on disk.
std::intptr_t open_record(const std::string& at) {
    before_entry_change(work_record_name);
    const int fd = open_retrying(at, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return record_closed;
    after_entry_added(work_record_name);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !plain_file_entry(facts_from(st))) {
        close_fd(fd);
        return record_closed;
    }
    return fd;
}

void append_to_record(std::intptr_t handle, const std::string& bytes) {
    write_all(fd_of(handle), bytes.data(), bytes.size());
}

// Cut short and written again through the same descriptor (its appends start at the new end).
void rewrite_record(std::intptr_t& handle, const std::string&, const std::string& text) {
    if (ftruncate(fd_of(handle), 0) == 0) write_all(fd_of(handle), text.data(), text.size());
}

void close_record(std::intptr_t handle) { close_fd(fd_of(handle)); }

void remove_record(const std::string& at) {
    before_entry_change(work_record_name);
    if (::unlink(at.c_str()) == 0) after_entry_removed(work_record_name);
}

}  // namespace kaldero::platform
