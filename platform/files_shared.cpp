// The part of files.h that is the same on every host, over what files_host.h asks of it.
#include <cerrno>
#include <set>

#include "platform/disk.h"
#include "platform/files.h"
#include "platform/files_host.h"
#include "platform/moments.h"
#include <map>
#include <memory>

namespace kaldero::platform {

namespace {

std::set<std::string> noted_directories;

}  // namespace

long host_file::read(void* buffer, std::size_t size) {
    if (handle_ == closed) {
        errno = EBADF;
        return -1;
    }
    if (held_read_ms_ > 0) {
        test_holds::hold(held_read_ms_);
        held_read_ms_ = 0;
    }
    return host_read(handle_, buffer, size);
}

bool host_file::write(const void* buffer, std::size_t size) {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    return host_write(handle_, buffer, size, -1);
}

bool host_file::seek(std::int64_t offset) {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    return host_seek(handle_, offset);
}

bool host_file::write_at(std::int64_t offset, const void* buffer, std::size_t size) {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    // A run writes a string-file record per literal.
    return host_write(handle_, buffer, size, offset);
}

std::int64_t host_file::length() {
    if (handle_ == closed) {
        errno = EBADF;
        return -1;
    }
    return host_length(handle_);
}

bool host_file::set_length(std::int64_t length) {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    return host_set_length(handle_, length);
}

bool file_exists(std::string_view dos_path) { return host_disk().file_exists(dos_path); }
bool is_directory(std::string_view dos_path) { return host_disk().is_directory(dos_path); }
bool exists_but_not_regular(std::string_view dos_path) { return host_disk().exists_but_not_regular(dos_path); }
std::optional<bool> is_regular_file(std::string_view dos_path) { return host_disk().is_regular_file(dos_path); }
std::optional<file_identity> identity_of(std::string_view dos_path) { return host_disk().identity_of(dos_path); }

dos_file_time dos_time_from_epoch(std::int64_t seconds) {
    const std::tm local = local_time(seconds);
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

dos_file_time last_write_of(const file_version& version) {
    // Rounded down to the second, also before 1970.
    const std::int64_t ns = version.identity.modified_ns;
    return dos_time_from_epoch(ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0));
}

// Held whole, so that a change of the working directory cannot send the push elsewhere.
void flush_directory_later(std::string_view dos_path) {
    noted_directories.insert(directory_to_note(dos_path));
}

bool flush_noted_directories(std::string* failed) {
    bool ok = true;
    int error = 0;
    for (const std::string& dir : noted_directories) {
        if (flush_host_directory(dir)) continue;
        if (ok) error = errno;
        if (ok && failed != nullptr) *failed = dir;
        ok = false;
    }
    noted_directories.clear();
    if (!ok) errno = error;
    return ok;
}

bool leftover_link_name(const std::string& name) {
    const std::size_t mark = name.rfind(".lnk");
    if (mark == std::string::npos || mark < 4 || mark + 4 == name.size()) return false;
    std::string ending = name.substr(mark - 4, 4);
    for (char& c : ending) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return ending == ".ORG" && name.find_first_not_of("0123456789", mark + 4) == std::string::npos;
}

// NFS emulates flock with record locks, which an exclusive lock refuses (EBADF) on a directory
// opened for reading.
bool lock_unsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == ENOSYS || error == EBADF;
}

namespace {

// Directories held open for the steps of a pass, by the host path of the directory as
// look-ups spell it, and the same holds by the DOS spelling of the directory they were asked
// for.
std::map<std::string, std::weak_ptr<directory_hold>> held_directories;
std::map<std::string, std::weak_ptr<directory_hold>> held_by_spelling;

}  // namespace

std::shared_ptr<directory_hold> live_hold_of(const std::string& dir) {
    const auto held = held_directories.find(dir);
    return held == held_directories.end() ? nullptr : held->second.lock();
}

bool any_directory_held() { return !held_directories.empty(); }

directory_hold::~directory_hold() {
    if (handle_ != -1) close_held_directory(handle_);
    const auto held = held_directories.find(key_);
    if (held != held_directories.end() && held->second.expired()) held_directories.erase(held);
}

std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path) {
    // The passes of a batch name their sources from one directory spelling: a hold still alive
    // for it needs no look-up.
    const std::string dos_directory(dos_path.substr(0, dos_path.find_last_of("\\/:") + 1));
    if (const auto held = held_by_spelling.find(dos_directory); held != held_by_spelling.end())
        if (std::shared_ptr<directory_hold> hold = held->second.lock()) return hold;
    const std::string host = host_path(dos_path);
    if (host.empty()) return nullptr;
    std::string key = directory_of_host(host);
    if (std::shared_ptr<directory_hold> hold = live_hold_of(key)) return hold;
    const std::intptr_t handle = open_directory_to_hold(key);
    if (handle == -1) return nullptr;
    std::shared_ptr<directory_hold> hold(new directory_hold(handle, key));
    held_directories[std::move(key)] = hold;
    std::erase_if(held_by_spelling, [](const auto& entry) { return entry.second.expired(); });
    held_by_spelling[dos_directory] = hold;
    return hold;
}

bool is_link(std::string_view dos_path) {
    entry_facts st;
    if (!stat_entry_looked_at(dos_path, st)) return false;
    return st.kind == entry_kind::link || (st.kind == entry_kind::regular && st.names > 1);
}

}  // namespace kaldero::platform
