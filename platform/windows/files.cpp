// Files on Windows, with the guarantees the POSIX code gives: work files made exclusively
// (CREATE_NEW) and never through a reparse point planted at the name, a source replaced by a
// flushed file in one step (MoveFileExW, written through), backups as a second name
// (CreateHardLinkW) or a flushed copy, FlushFileBuffers wherever data must be on the disk, and
// the run's lock on its directory with LockFileEx. Sources and the string file are opened
// denying other writers, so that a BBS or an emulator holding one open for writing makes the
// open fail with a sharing violation (EBUSY), and is never written under.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "platform/files_host.h"
#include "platform/moments.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "platform/windows/win32.h"
#include "platform/work_record.h"

namespace kaldero::platform {


struct host_access {
    static HANDLE handle(const host_file& f) { return reinterpret_cast<HANDLE>(f.handle_); }
    static HANDLE handle(const directory_hold& h) { return reinterpret_cast<HANDLE>(h.handle_); }
};

namespace {

// Other programs may read a file we hold, and it may be renamed or removed under us as on
// POSIX, but none may write it meanwhile; nor does our open succeed while one writes it.
constexpr DWORD deny_writers = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool close_handle(HANDLE h) { return CloseHandle(h) != 0 || win32::fail(); }

// Closes a handle keeping the errno of the failure that made it go.
void drop(HANDLE h) {
    const int error = errno;
    CloseHandle(h);
    errno = error;
}

HANDLE create_file(const std::string& host, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags = 0) {
    HANDLE h = CreateFileW(win32::native(host).c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory refuses a plain open with "access denied": say what it is.
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(win32::native(host).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                errno = EISDIR;
                return h;
            }
        }
        win32::fail(error);
    }
    return h;
}

bool write_all(HANDLE h, const char* data, std::size_t size, std::int64_t offset = -1) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        OVERLAPPED at{};
        if (offset >= 0) {
            at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        }
        if (!WriteFile(h, data, chunk, &written, offset >= 0 ? &at : nullptr)) return win32::fail();
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
        if (offset >= 0) offset += written;
    }
    return true;
}

bool read_all(HANDLE h, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) return win32::fail();
        if (n == 0) return true;
        bytes.append(buffer, n);
    }
}

bool remove_entry(const std::string& host) {
    if (DeleteFileW(win32::native(host).c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        // A reparse point to a directory goes as a directory does (what it leads to stays); a
        // directory itself is never removed, as unlink removes none.
        entry_facts facts;
        if (win32::look(host, facts, false)) {
            if (facts.kind == entry_kind::link) {
                return RemoveDirectoryW(win32::native(host).c_str()) || win32::fail();
            }
            if (facts.kind == entry_kind::directory) {
                errno = EISDIR;
                return false;
            }
        }
    }
    return win32::fail(error);
}

// Why a rename or replace onto `to` was refused with "access denied": the target is a
// directory (EISDIR), another program holds it open (EBUSY), or the right is lacking.
void explain_refused_target(const std::string& to) {
    entry_facts target;
    if (win32::look(to, target, false) && target.kind == entry_kind::directory) {
        errno = EISDIR;
        return;
    }
    HANDLE h = CreateFileW(
        win32::native(to).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
        return;
    }
    CloseHandle(h);
    errno = EACCES;
}

// Puts `from` under the name `to` in one step, replacing what is there, the change written
// through to the disk before it returns.
bool move_over(const std::string& from, const std::string& to) {
    if (MoveFileExW(win32::native(from).c_str(), win32::native(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    win32::fail(error);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        explain_refused_target(to);
    return false;
}

unsigned long temporary_number() {
    static unsigned long next = 0;
    return GetCurrentProcessId() * 1000UL + (++next % 1000);
}

// A flushed byte-for-byte copy of `from` at `to`, made beside it and moved into place whole.
bool copy_through_temp(const std::string& from, const std::string& to) {
    HANDLE in = create_file(from, GENERIC_READ, deny_writers, OPEN_EXISTING);
    if (in == INVALID_HANDLE_VALUE) return false;
    entry_facts source;
    if (!win32::facts_of(in, source)) {
        drop(in);
        return false;
    }
    const std::string temp = to + "." + std::to_string(temporary_number());
    HANDLE out =
        create_file(temp, GENERIC_WRITE, deny_writers, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    if (out == INVALID_HANDLE_VALUE) {
        drop(in);
        return false;
    }
    std::string bytes;
    bool ok = read_all(in, bytes) && write_all(out, bytes.data(), bytes.size());
    if (ok && !FlushFileBuffers(out)) ok = win32::fail();
    drop(in);
    if (!close_handle(out)) ok = false;
    if (ok && source.permissions != 0)
        SetFileAttributesW(win32::native(temp).c_str(), source.permissions);
    if (ok) ok = move_over(temp, to);
    if (!ok) {
        const int error = errno;
        SetFileAttributesW(win32::native(temp).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(win32::native(temp).c_str());
        errno = error;
    }
    return ok;
}

bool links_unsupported(int error) {
    return error == EXDEV || error == ENOTSUP || error == EMLINK || error == EACCES ||
           error == EINVAL;
}

bool look_asked(const std::string& host, entry_facts& facts, bool follow) {
    return win32::look(host, facts, follow);
}

// A new file under the name (see make_afresh), made exclusively (CREATE_NEW) without following
// a reparse point there; removing one never touches what it leads to.
HANDLE create_afresh(const std::string& host, bool noted, bool any_goes = false) {
    const auto make = [&] {
        return reinterpret_cast<std::intptr_t>(create_file(host, GENERIC_WRITE, deny_writers,
                                                           CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT));
    };
    const auto remove = [&](const entry_facts& facts) {
        if (facts.read_only) SetFileAttributesW(win32::native(host).c_str(), FILE_ATTRIBUTE_NORMAL);
        return remove_entry(host);
    };
    return handle_of(make_afresh(host, noted, any_goes, make, remove));
}

// The files this process holds open, by handle: a file the run itself has open (the log it
// appends to, the string file it writes) may be opened again beside that handle, which already
// keeps every other program's writes out.
std::map<HANDLE, std::pair<std::uint64_t, std::uint64_t>> own_handles;

void note_own(HANDLE h, const entry_facts& facts) {
    own_handles[h] = {facts.version.identity.volume, facts.version.identity.index};
}

// The handles opened for reading only: they wrote nothing, so a flush has nothing to push
// (FlushFileBuffers would refuse them for want of write access).
std::set<HANDLE> reading_handles;

void forget_own(HANDLE h) {
    own_handles.erase(h);
    reading_handles.erase(h);
}

bool push_to_disk(HANDLE h) { return reading_handles.contains(h) || FlushFileBuffers(h) != 0; }

bool held_by_us(const std::string& host) {
    entry_facts facts;
    if (own_handles.empty() || !win32::look(host, facts, true)) return false;
    const std::pair<std::uint64_t, std::uint64_t> id{facts.version.identity.volume,
                                                     facts.version.identity.index};
    return std::any_of(own_handles.begin(), own_handles.end(),
                       [&](const auto& own) { return own.second == id; });
}

// An existing file, or (with `create`) a new one when there is none; `made` tells which.
HANDLE open_or_create(const std::string& host, DWORD access, DWORD share, DWORD flags, bool create,
                      bool& made) {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 3; ++attempt) {
        h = create_file(host, access, share, OPEN_EXISTING, flags);
        if (h == INVALID_HANDLE_VALUE && errno == EBUSY && held_by_us(host)) {
            const int error = errno;
            h = create_file(host, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            OPEN_EXISTING, flags);
            if (h == INVALID_HANDLE_VALUE) errno = error;
        }
        if (h != INVALID_HANDLE_VALUE || errno != ENOENT || !create) return h;
        h = create_file(host, access, share, CREATE_NEW, flags | FILE_FLAG_OPEN_REPARSE_POINT);
        made = h != INVALID_HANDLE_VALUE;
        if (made || errno != EEXIST) return h;
    }
    return h;
}

HANDLE open_host(const std::string& host, open_mode mode, bool& made, bool noted) {
    made = false;
    // A file written in place is never reached through a reparse point.
    constexpr DWORD in_place = FILE_FLAG_OPEN_REPARSE_POINT;
    switch (mode) {
        case open_mode::read:
            return open_or_create(host, GENERIC_READ, deny_writers, 0, false, made);
        case open_mode::read_write:
            return open_or_create(host, GENERIC_READ | GENERIC_WRITE, deny_writers, in_place, false,
                                  made);
        case open_mode::read_write_create:
            return open_or_create(host, GENERIC_READ | GENERIC_WRITE, deny_writers, in_place, true,
                                  made);
        case open_mode::create:
            made = true;
            return create_afresh(host, noted);
        case open_mode::replace:
            made = true;
            return create_afresh(host, false, true);
        case open_mode::append:
            // The log: other runs of the program append to it beside this one (every write
            // goes to the end), so writers are let in; all other files keep them out.
            return open_or_create(host, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, in_place,
                                  true, made);
    }
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::unique_ptr<file> file::open(std::string_view dos_path, open_mode mode) {
    terminal::before_wait();
    resolved_path where = resolve_path(dos_path);
    std::string& host = where.host;
    bool made = false;
    HANDLE h = open_host(host, mode, made, true);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    entry_facts facts;
    if (!win32::facts_of(h, facts)) {
        drop(h);
        return nullptr;
    }
    // Only a regular file is a file here: not a device (NUL, COM1), a directory, or a reparse
    // point opened in its own right.
    if (facts.kind != entry_kind::regular) {
        CloseHandle(h);
        errno = facts.kind == entry_kind::directory ? EISDIR
                : facts.kind == entry_kind::link    ? ELOOP
                                                    : EINVAL;
        return nullptr;
    }
    if (mode == open_mode::create) note_made(host, facts);
    // Written in place, a file with a second name would change that other file too.
    if (mode != open_mode::read && facts.names > 1) {
        CloseHandle(h);
        errno = EMLINK;
        return nullptr;
    }
    note_own(h, facts);
    if (mode == open_mode::read) reading_handles.insert(h);
    std::unique_ptr<host_file> opened(new host_file(reinterpret_cast<std::intptr_t>(h)));
    opened->held_read_ms_ = test_holds::read_hold_ms(host);
    opened->read_only_ = facts.read_only;
    opened->opened_version_ = facts.version;
    return opened;
}

void host_file::hint_given() { hinted_ = false; }

host_file::~host_file() {
    if (handle_ == closed) return;
    forget_own(handle_of(handle_));
    CloseHandle(handle_of(handle_));
}

long host_read(std::intptr_t handle, void* buffer, std::size_t size) {
    DWORD n = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_of(handle), buffer, asked, &n, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        win32::fail();
        return -1;
    }
    return static_cast<long>(n);
}

bool host_write(std::intptr_t handle, const void* buffer, std::size_t size, std::int64_t offset) {
    return write_all(handle_of(handle), static_cast<const char*>(buffer), size, offset);
}

bool host_seek(std::intptr_t handle, std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle_of(handle), to, nullptr, FILE_BEGIN) || win32::fail();
}

std::int64_t host_length(std::intptr_t handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(handle), &size)) {
        win32::fail();
        return -1;
    }
    return size.QuadPart;
}

bool host_set_length(std::intptr_t handle, std::int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(handle_of(handle), FileEndOfFileInfo, &end, sizeof end) ||
           win32::fail();
}

bool host_file::flush() {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    terminal::before_wait();
    return push_to_disk(handle_of(handle_)) || win32::fail();
}

// The handle is swapped for one of the same file with the same access that shares writing,
// or back for one that keeps writers out (refused while another program writes the file). A
// new handle must suit the sharing of every handle already open, the old one too, so the swap
// goes through a handle that reads only and shares everything; a swap refused leaves that one.
namespace {

bool swap_handle(std::intptr_t& handle, DWORD access, DWORD share) {
    const HANDLE old = handle_of(handle);
    const HANDLE h = ReOpenFile(old, access, share, 0);
    if (h == INVALID_HANDLE_VALUE) return win32::fail();
    if (const auto own = own_handles.find(old); own != own_handles.end())
        own_handles[h] = own->second;
    // A handle opened for reading only stays one; one opened for writing writes again once
    // swapped back, even from the handle between.
    const bool reading = reading_handles.contains(old);
    forget_own(old);
    if (reading) reading_handles.insert(h);
    CloseHandle(old);
    handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool reshare(std::intptr_t& handle, DWORD share) {
    if (handle == reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
        errno = EBADF;
        return false;
    }
    const DWORD access = reading_handles.contains(handle_of(handle))
                             ? GENERIC_READ
                             : GENERIC_READ | GENERIC_WRITE;
    if (!swap_handle(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        return false;
    return swap_handle(handle, access, share);
}

}  // namespace

bool host_file::let_others_write() {
    return reshare(handle_, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

bool host_file::take_back() { return reshare(handle_, deny_writers); }

// Windows writes back on its own; FlushFileBuffers is the one call that waits for it.
void host_file::start_write_back() {}

std::vector<bool> flush_together(const std::vector<file*>& files) {
    std::vector<bool> ok(files.size(), false);
    std::vector<std::size_t> at;
    std::vector<host_file*> hosts(files.size(), nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        hosts[i] = dynamic_cast<host_file*>(files[i]);
        if (hosts[i] == nullptr) continue;
        if (!hosts[i]->is_open()) continue;
        at.push_back(i);
    }
    if (!at.empty()) terminal::before_wait();
    const long held_ms = test_holds::sync_hold_ms();
    // One after the other: each flush waits for its own file's data only.
    for (const std::size_t i : at) {
        if (held_ms > 0) test_holds::hold(held_ms);
        ok[i] = push_to_disk(host_access::handle(*hosts[i]));
    }
    if (held_ms > 0 && !at.empty()) test_holds::hold(held_ms);
    return ok;
}

// The two halves on Windows: the flushes are made at the start, one after the other, so that the
// files may be closed before the end, which only tells how they went.
struct flushes_in_flight {
    std::vector<bool> ok;
};

std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files) {
    auto flushes = std::make_shared<flushes_in_flight>();
    flushes->ok = flush_together(files);
    return flushes;
}

std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes) {
    return flushes->ok;
}

std::optional<std::uint64_t> host_file::volume() {
    entry_facts facts;
    if (handle_ == closed || !win32::facts_of(handle_of(handle_), facts)) return std::nullopt;
    return facts.version.identity.volume;
}

std::optional<file_identity> host_file::identity() {
    entry_facts facts;
    if (handle_ == closed || !win32::facts_of(handle_of(handle_), facts)) return std::nullopt;
    return facts.version.identity;
}

std::optional<file_version> host_file::version() {
    entry_facts facts;
    if (handle_ == closed || !win32::facts_of(handle_of(handle_), facts)) return std::nullopt;
    return facts.version;
}

std::optional<entry_facts> host_file::facts() {
    entry_facts facts;
    if (handle_ == closed || !win32::facts_of(handle_of(handle_), facts)) return std::nullopt;
    return facts;
}

bool host_file::close() {
    if (handle_ == closed) {
        errno = EBADF;
        return false;
    }
    forget_own(handle_of(handle_));
    const bool ok = close_handle(handle_of(handle_));
    handle_ = closed;
    return ok;
}

std::optional<dos_file_time> host_file::last_write() {
    if (handle_ == closed) {
        errno = EBADF;
        return std::nullopt;
    }
    entry_facts facts;
    if (!win32::facts_of(handle_of(handle_), facts)) return std::nullopt;
    return last_write_of(facts.version);
}

namespace {

resolved_path looked_at(std::string_view dos_path) { return resolve_path(dos_path); }

bool look_at(const resolved_path& where, entry_facts& facts, bool follow = true) {
    return win32::look(where.host, facts, follow);
}

}  // namespace

bool stat_looked_at(std::string_view dos_path, entry_facts& facts) {
    return look_at(looked_at(dos_path), facts);
}

std::optional<file_identity> entry_identity_of(std::string_view dos_path) {
    entry_facts st;
    if (!look_at(looked_at(dos_path), st, false)) return std::nullopt;
    return st.version.identity;
}

std::optional<file_version> version_of(std::string_view dos_path, std::string* host) {
    resolved_path where = resolve_path(dos_path);
    if (host != nullptr) *host = where.host;
    entry_facts st;
    if (!look_at(where, st)) return std::nullopt;
    return st.version;
}

std::string directory_of_host(const std::string& host) { return win32::parent_of(host); }

// Opened without FILE_SHARE_DELETE: while the hold lives, nobody renames or removes the
// directory, so every step of the pass by its path reaches the same directory.
std::intptr_t open_directory_to_hold(const std::string& dir) {
    HANDLE h = CreateFileW(win32::native(dir).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

void close_held_directory(std::intptr_t handle) { CloseHandle(handle_of(handle)); }

bool stat_entry_looked_at(std::string_view dos_path, entry_facts& st) { return look_at(looked_at(dos_path), st, false); }

std::string through_links(std::string_view dos_path) {
    const resolved_path where = resolve_path(dos_path);
    entry_facts st;
    if (!look_at(where, st, false) || st.kind != entry_kind::link) return std::string(dos_path);
    HANDLE h = win32::open_to_look(where.host, true);
    if (h == INVALID_HANDLE_VALUE) return std::string(dos_path);
    std::vector<wchar_t> name(32768);
    const DWORD length = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (length == 0 || length >= name.size()) return std::string(dos_path);
    std::wstring whole(name.data(), length);
    if (whole.rfind(L"\\\\?\\UNC\\", 0) == 0)
        whole = L"\\\\" + whole.substr(8);
    else if (whole.rfind(L"\\\\?\\", 0) == 0)
        whole = whole.substr(4);
    return win32::narrow(whole);
}

bool remove_entry_at(const std::string& host) { return remove_entry(host); }

bool rename_entry(const std::string& from, const std::string& to) {
    if (const long held_ms = test_holds::sync_hold_ms(); held_ms > 0) test_holds::hold(held_ms);
    return move_over(from, to);
}

bool link_or_copy(std::string_view from, std::string_view to) {
    std::string host_from = host_path(from);
    std::string host_to = host_path(to);
    entry_facts st_from, st_to;
    if (!win32::look(host_from, st_from, true)) return false;
    const bool target_there = win32::look(host_to, st_to, false);
    if (target_there && st_from.version.identity.same_file(st_to.version.identity)) return true;
    const auto link_to = [&](const std::string& name) {
        return CreateHardLinkW(win32::native(name).c_str(), win32::native(host_from).c_str(),
                               nullptr) ||
               win32::fail();
    };
    int error = EEXIST;
    if (!target_there) {
        if (link_to(host_to)) return true;
        error = errno;
    }
    // An old target stays whole until the new name is complete: the link is made beside it
    // and moved over it.
    if (error == EEXIST) {
        const std::string temp = host_to + ".lnk" + std::to_string(GetCurrentProcessId());
        entry_facts planted;
        if (win32::look(temp, planted, false) && planted.kind == entry_kind::link)
            remove_entry(temp);
        if (link_to(temp)) {
            if (move_over(temp, host_to)) return true;
            const int saved = errno;
            DeleteFileW(win32::native(temp).c_str());
            errno = saved;
            return false;
        }
        error = errno;
    }
    errno = error;
    if (!links_unsupported(error)) return false;
    return copy_through_temp(host_from, host_to);
}

bool copy_permissions(std::string_view from, std::string_view to) {
    const resolved_path from_entry = looked_at(from);
    const resolved_path to_entry = looked_at(to);
    entry_facts st, now;
    if (from_entry.host.empty() || to_entry.host.empty() || !look_at(from_entry, st)) return false;
    if (win32::look(to_entry.host, now, false) && now.kind == entry_kind::regular &&
        now.permissions == st.permissions)
        return true;
    const DWORD wanted = st.permissions != 0 ? st.permissions : FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(win32::native(to_entry.host).c_str(), wanted) || win32::fail();
}

std::tm local_time(std::int64_t seconds) {
    const __time64_t t = seconds;
    std::tm local{};
    _localtime64_s(&local, &t);
    return local;
}

// A directory's entries pushed to the disk as its handle allows: renames are written through
// (MOVEFILE_WRITE_THROUGH) already, and a file system that flushes no directory handle (or
// gives none for writing) journals its new names itself, which leaves nothing to push.
bool flush_host_directory(const std::string& dir) {
    HANDLE h = CreateFileW(win32::native(dir).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        entry_facts facts;
        if (!win32::look(dir, facts, true)) return false;
        if (facts.kind != entry_kind::directory) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    entry_facts facts;
    bool ok = win32::facts_of(h, facts);
    if (ok && facts.kind != entry_kind::directory) {
        errno = ENOTDIR;
        ok = false;
    }
    if (ok && !FlushFileBuffers(h)) {
        const DWORD error = GetLastError();
        ok = error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
             error == ERROR_NOT_SUPPORTED || win32::fail(error);
    }
    drop(h);
    return ok;
}

bool flush_directory_of(std::string_view dos_path) {
    return flush_host_directory(win32::parent_of(host_path(dos_path)));
}

std::string directory_to_note(std::string_view dos_path) {
    return win32::absolute(win32::parent_of(host_path(dos_path)));
}

namespace {

struct held_lock {
    HANDLE h;
    std::uint64_t volume;
    std::uint64_t index;
};

std::vector<held_lock> held_locks;

// The lock lives on a file of its own in the directory, made for the run and gone when the
// last handle of it closes (also when the process is killed): KALDERO.LCK.
constexpr const char* lock_file_name = "KALDERO.LCK";

}  // namespace

lock_result lock_directory(std::string_view dos_dir) {
    std::string host = host_path(dos_dir);
    if (host.empty()) host = ".";
    HANDLE dir = CreateFileW(win32::native(host).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        win32::fail();
        return errno == ENOENT || errno == ENOTDIR ? lock_result::absent : lock_result::unsupported;
    }
    entry_facts facts;
    const bool known = win32::facts_of(dir, facts);
    CloseHandle(dir);
    if (!known) return lock_result::unsupported;
    if (facts.kind != entry_kind::directory) return lock_result::absent;
    const file_identity& id = facts.version.identity;
    for (const held_lock& h : held_locks)
        if (h.volume == id.volume && h.index == id.index) return lock_result::locked;
    const std::string name = host.back() == '\\' || host.back() == ':'
                                 ? host + lock_file_name
                                 : host + "\\" + lock_file_name;
    HANDLE h = CreateFileW(
        win32::native(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win32::fail();
        return lock_result::unsupported;
    }
    OVERLAPPED whole{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        held_locks.push_back({h, id.volume, id.index});
        return lock_result::locked;
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    win32::fail(error);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) return lock_result::busy;
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || lock_unsupported(errno)
               ? lock_result::unsupported
               : lock_result::failed;
}

std::string working_directory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return ".";
    std::vector<wchar_t> name(size);
    if (GetCurrentDirectoryW(size, name.data()) == 0) return ".";
    return win32::narrow(name.data());
}

void release_directory_locks() {
    for (const held_lock& h : held_locks) CloseHandle(h.h);
    held_locks.clear();
}

void remove_leftover_link_names(std::string_view dos_dir) {
    std::string host = host_path(dos_dir);
    if (host.empty()) host = ".";
    const std::string prefix = host.back() == '\\' || host.back() == ':' ? host : host + "\\";
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(win32::native(prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> leftovers;
    do {
        const std::string name = win32::narrow(found.cFileName);
        if (leftover_link_name(name)) leftovers.push_back(prefix + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const std::string& path : leftovers) {
        // A second name of a file, or a link: removing it loses no file.
        entry_facts st;
        if (!look_asked(path, st, false) ||
            !(st.kind == entry_kind::link || (st.kind == entry_kind::regular && st.names >= 2)))
            continue;
        remove_entry(path);
    }
}

std::optional<std::string> read_host_file(const std::string& host, std::size_t limit) {
    HANDLE h = create_file(host, GENERIC_READ, deny_writers, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    entry_facts facts;
    std::string bytes;
    const bool read = win32::facts_of(h, facts) && facts.kind == entry_kind::regular &&
                      static_cast<unsigned long long>(facts.version.identity.size) <= limit &&
                      (bytes.reserve(static_cast<std::size_t>(facts.version.identity.size)),
                       read_all(h, bytes)) &&
                      bytes.size() <= limit;
    CloseHandle(h);
    if (!read) return std::nullopt;
    return bytes;
}

// The record of the work files in flight (work_record.h), by handle and path.

std::string whole_host_path(const std::string& host) { return win32::absolute(host); }

bool look_at_entry(const std::string& host, entry_facts& facts) {
    return look_asked(host, facts, false);
}

bool look_at_entry_quietly(const std::string& host, entry_facts& facts) {
    return win32::look(host, facts, false);
}

std::optional<std::string> read_record(const std::string& at) {
    HANDLE h = create_file(at, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    entry_facts facts;
    std::string text;
    const bool usable = win32::facts_of(h, facts) && plain_file_entry(facts) && read_all(h, text);
    CloseHandle(h);
    if (!usable) return std::nullopt;
    return text;
}

std::intptr_t open_record(const std::string& at) {
    HANDLE h = create_file(at, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return record_closed;
    entry_facts facts;
    if (!win32::facts_of(h, facts) || !plain_file_entry(facts)) {
        CloseHandle(h);
        return record_closed;
    }
    return reinterpret_cast<std::intptr_t>(h);
}

void append_to_record(std::intptr_t handle, const std::string& bytes) {
    write_all(handle_of(handle), bytes.data(), bytes.size());
}

// The record is rewritten whole: its append handle cannot cut it short.
void rewrite_record(std::intptr_t& handle, const std::string& at, const std::string& text) {
    close_record(handle);
    handle = record_closed;
    HANDLE h = create_file(at, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return;
    write_all(h, text.data(), text.size());
    CloseHandle(h);
}

void close_record(std::intptr_t handle) { CloseHandle(handle_of(handle)); }

void remove_record(const std::string& at) { DeleteFileW(win32::native(at).c_str()); }

}  // namespace kaldero::platform
