#include "platform/windows/win32.h"

#include <cerrno>
#include <vector>

namespace kaldero::platform::win32 {

namespace {

// Code page 437's upper half; the lower half is ASCII.
constexpr wchar_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;

}  // namespace

std::wstring wide(std::string_view cp437) {
    std::wstring out;
    out.reserve(cp437.size());
    for (const char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x80 ? static_cast<wchar_t>(byte) : upper_half[byte - 0x80];
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (const wchar_t w : utf16) {
        if (w < 0x80) {
            out += static_cast<char>(w);
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 128; ++i)
            if (upper_half[i] == w) byte = static_cast<char>(0x80 + i);
        out += byte;
    }
    return out;
}

namespace {

// Where the first name of the path that ends in a blank or a dot starts (npos for none). The
// system drops such an ending when it parses a path, so that the name would lead to another
// file, or with blanks alone to its directory; "." and ".." are no such names.
std::size_t first_trimmed_name(const std::wstring& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring_view part(path.data() + start, end - start);
        if (!part.empty() && part != L"." && part != L".." && (part.back() == L' ' || part.back() == L'.'))
            return start;
        start = end + 1;
    }
    return std::wstring::npos;
}

// The long form of a path, whose names the system takes as they are spelled.
std::wstring long_form(const std::wstring& whole) {
    if (whole.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + whole.substr(2);
    return L"\\\\?\\" + whole;
}

std::wstring full_path(const std::wstring& name) {
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::vector<wchar_t> full(size);
    if (GetFullPathNameW(name.c_str(), size, full.data(), nullptr) == 0) return {};
    return std::wstring(full.data());
}

// No file system of Windows holds a name longer than 255 characters: a path with one names
// nothing, and so does the path cut after the first 256 characters of that name. The system
// refuses the short one as it would the whole (Wine's path code read past the end of a name
// of 100,000 characters in a 32-bit program).
constexpr std::size_t longest_name = 255;

void cut_after_overlong_name(std::wstring& path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (end - start > longest_name) {
            path.resize(start + longest_name + 1);
            return;
        }
        start = end + 1;
    }
}

}  // namespace

std::wstring native(const std::string& host) {
    std::wstring name = wide(host);
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    cut_after_overlong_name(name);
    // A name ending in blanks or dots names that very name, as on POSIX: the directories before
    // it are made whole, and it and the rest go in the long form as spelled.
    if (const std::size_t at = first_trimmed_name(name); at != std::wstring::npos && name.rfind(L"\\\\?\\", 0) != 0) {
        std::wstring before = name.substr(0, at);
        if (before.empty()) before = L".";
        std::wstring dir = full_path(before);
        if (dir.empty()) return name;
        if (dir.back() != L'\\') dir += L'\\';
        return long_form(dir + name.substr(at));
    }
    // A directory's own name must leave room for the 8.3 name of a file in it.
    if (name.size() < MAX_PATH - 12 || name.rfind(L"\\\\?\\", 0) == 0) return name;
    const std::wstring whole = full_path(name);
    return whole.empty() ? name : long_form(whole);
}

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:  // a name no file can have
        case ERROR_BAD_PATHNAME:
        case ERROR_DELETE_PENDING:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        // Another program holds the file open (a BBS, an emulator) or locked.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_DRIVE_LOCKED:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_TOO_MANY_LINKS:
            return EMLINK;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_HANDLE:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

bool fail(DWORD error) {
    errno = errno_of(error);
    return false;
}

std::int64_t ns_since_1970(const FILETIME& t) {
    const std::int64_t ticks =
        (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - ticks_1601_to_1970) * 100;
}

std::int64_t ns_since_1970(const LARGE_INTEGER& t) {
    return (t.QuadPart - ticks_1601_to_1970) * 100;
}

bool facts_of(HANDLE h, entry_facts& out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return fail();
    out = entry_facts{};
    file_identity& id = out.version.identity;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                        info.nFileSizeLow);
    id.modified_ns = ns_since_1970(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    out.version.changed_ns = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                                 ? ns_since_1970(basic.ChangeTime)
                                 : id.modified_ns;
    out.names = info.nNumberOfLinks;
    out.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    out.permissions = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        out.kind = entry_kind::link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        out.kind = entry_kind::directory;
    else if (GetFileType(h) != FILE_TYPE_DISK)
        out.kind = entry_kind::other;
    else
        out.kind = entry_kind::regular;
    return true;
}

HANDLE open_to_look(const std::string& host, bool follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(native(host).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail();
    return h;
}

bool look(const std::string& host, entry_facts& out, bool follow) {
    if (host.empty()) {
        errno = ENOENT;
        return false;
    }
    HANDLE h = open_to_look(host, follow);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = facts_of(h, out);
    const int error = errno;
    CloseHandle(h);
    errno = error;
    return ok;
}

std::string parent_of(const std::string& host) {
    const std::size_t cut = host.find_last_of("\\/");
    if (cut == std::string::npos) {
        if (host.size() >= 2 && host[1] == ':') return host.substr(0, 2);
        return ".";
    }
    // The root of a drive ("C:\") or of the current drive ("\") keeps its separator.
    if (cut == 0 || (cut == 2 && host[1] == ':')) return host.substr(0, cut + 1);
    return host.substr(0, cut);
}

std::string name_of(const std::string& host) {
    const std::size_t cut = host.find_last_of("\\/");
    if (cut != std::string::npos) return host.substr(cut + 1);
    return host.size() >= 2 && host[1] == ':' ? host.substr(2) : host;
}

std::string absolute(const std::string& host) {
    std::wstring name = wide(host);
    cut_after_overlong_name(name);
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return host;
    std::vector<wchar_t> full(size);
    if (GetFullPathNameW(name.c_str(), size, full.data(), nullptr) == 0) return host;
    return narrow(full.data());
}

}  // namespace kaldero::platform::win32
