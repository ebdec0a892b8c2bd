// The preview's private directory and copies on Windows.
#include "platform/preview_host.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/win32.h"
#include "platform/work_record.h"

namespace kaldero::platform::preview {

namespace {

// Makes a preview's own directory under the system's temporary path, copies files whole through
// memory, and answers beforehand whether a write to the real tree could go ahead. The process
// number in the directory's name ties it to its run: before a new one is made, those whose process
// is gone are swept away. The checks change nothing on disk; a refusal they decide themselves is a
// false return with errno set to the reason.
constexpr const char* directory_prefix = "kaldero-preview-";

std::string temporary_base() {
    std::vector<wchar_t> name(MAX_PATH + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(name.size()), name.data());
    // When the buffer is too small the call returns the size it needs, so a length above the
    // buffer's also means no usable path, and the current directory serves.
    if (length == 0 || length > name.size()) return ".";
    std::string base = win32::narrow(std::wstring(name.data(), length));
    while (base.size() > 3 && base.back() == '\\') base.pop_back();
    return base;
}

bool process_alive(unsigned long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A refused open still proves that the process exists, so it counts as alive and its directory
    // is kept.
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle is signalled once the process ends; a wait of zero that times out therefore
    // means it still runs.
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

// Directories of previews that ended without stopping (killed): those whose process is gone.
void remove_stale_directories(const std::string& base) {
    WIN32_FIND_DATAW found{};
    HANDLE find =
        FindFirstFileW(win32::native(base + "\\" + directory_prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    // Names are gathered first and removed after the search is closed, so the listing is not
    // changed while it is being walked.
    std::vector<std::string> stale;
    const std::string prefix = directory_prefix;
    do {
        const std::string name = win32::narrow(found.cFileName);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // The number ends at the next dash: "kaldero-preview-4321-77" gives 4321. A name without a
        // number gives 0 and is left alone.
        const unsigned long pid = std::strtoul(name.c_str() + prefix.size(), nullptr, 10);
        if (pid == 0 || pid == GetCurrentProcessId() || process_alive(pid)) continue;
        stale.push_back(base + "\\" + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const std::string& path : stale) remove_directory(path);
}

// Whether the real call could write the entry: a read-only file may not be written or
// replaced, as DOS has it.
bool writable(const entry_facts& facts) {
    if (!facts.read_only) return true;
    errno = EACCES;
    return false;
}

}  // namespace

bool regular_file(const std::string& host) {
    entry_facts facts;
    return win32::look(host, facts, true) && facts.kind == entry_kind::regular;
}

// Appends to what bytes already holds, and a read that fails midway leaves the part read so far.
// Anything but a regular file gives false.
bool read_whole(const std::string& host, std::string& bytes) {
    HANDLE h =
        CreateFileW(win32::native(host).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::fail();
    entry_facts facts;
    bool ok = win32::facts_of(h, facts) && facts.kind == entry_kind::regular;
    char buffer[65536];
    while (ok) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) ok = win32::fail();
        if (!ok || n == 0) break;
        bytes.append(buffer, n);
    }
    CloseHandle(h);
    return ok;
}

bool copy_file(const std::string& from, const std::string& to) {
    std::string bytes;
    entry_facts facts;
    // The source is read completely before the destination is opened, since CREATE_ALWAYS empties
    // an existing file: an unreadable source leaves the destination as it was.
    if (!win32::look(from, facts, true) || !read_whole(from, bytes)) return false;
    HANDLE h = CreateFileW(win32::native(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::fail();
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    if (!CloseHandle(h)) ok = false;
    // The copy keeps the file's attributes but read-only, which would stop the run's own writes
    // of the copy; the run learns of it from the file in the tree.
    if (ok && facts.permissions != 0)
        SetFileAttributesW(win32::native(to).c_str(),
                           (facts.permissions & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL);
    return ok;
}

bool directory_allows(const std::string& host) {
    entry_facts facts;
    if (!win32::look(win32::parent_of(host), facts, true)) return false;
    if (facts.kind != entry_kind::directory) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Replacing needs only a usable parent directory and an entry that is no directory, so a read-only
// file passes there. Writing in place follows a link to its target, which must be a regular file
// without the read-only mark. A settled or absent entry is judged by its parent alone.
bool tree_allows(const std::string& host, use how, bool settled) {
    entry_facts entry;
    if (settled || !win32::look(host, entry, false)) return directory_allows(host);
    if (how == use::replace) {
        if (entry.kind == entry_kind::directory) {
            errno = EISDIR;
            return false;
        }
        return directory_allows(host);
    }
    entry_facts target;
    if (!win32::look(host, target, true)) return false;
    if (target.kind != entry_kind::regular) {
        errno = target.kind == entry_kind::directory ? EISDIR : EINVAL;
        return false;
    }
    return writable(target);
}

// Goes one level deep and ignores failures: a subdirectory is not deleted, and then the directory
// itself stays too.
void remove_directory(const std::string& dir) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(win32::native(dir + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = win32::narrow(found.cFileName);
            if (name == "." || name == "..") continue;
            const std::wstring path = win32::native(dir + "\\" + name);
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        // An open search handle would keep the directory from being removed.
        FindClose(find);
    }
    RemoveDirectoryW(win32::native(dir).c_str());
}

bool make_private_directory(std::string& made) {
    const std::string base = temporary_base();
    remove_stale_directories(base);
    const std::string stem =
        base + "\\" + directory_prefix + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // With process 4321 and a tick count of 12345678 the first try ends in "4321-345678". Only
        // a name already taken leads to another try; other errors end the search at once.
        const std::string name = stem + std::to_string(GetTickCount() % 1000000 + attempt);
        if (CreateDirectoryW(win32::native(name).c_str(), nullptr)) {
            // In the long form, which the disk takes as it is: no KALDERO_DRIVE_X maps its drive.
            made = name.size() > 1 && name[1] == ':' ? "\\\\?\\" + name : name;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return win32::fail();
    }
    errno = EEXIST;
    return false;
}

// A name is free when nothing is there, when a link holds it, or when the entry is a proven
// leftover.
bool work_name_free(const std::string& host) {
    entry_facts real;
    if (win32::look(host, real, false) && real.kind != entry_kind::link && !proven_leftover(host, real)) {
        errno = EEXIST;
        return false;
    }
    return true;
}

void remove_copy(const std::string& copy) {
    SetFileAttributesW(win32::native(copy).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(win32::native(copy).c_str());
}

}  // namespace kaldero::platform::preview
