// DOS-spelled paths on Windows: the system's own form. Drive letters stay as they are unless
// KALDERO_DRIVE_X maps the letter, and names are case-insensitive already, so each name is
// used as spelled but for the last one, which takes the spelling the directory holds (a file
// replaced under a name alike but for case keeps its spelling on disk).
#include "platform/paths.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_paths.h"
#include "platform/windows/win32.h"

namespace kaldero::platform {

namespace {

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
    out += name;
    return out;
}

// The host spelling before any look-up.
std::string spelled_host(std::string_view dos_path) {
    // The long form is the system's own spelling of a whole host path: taken as it is.
    if (dos_path.rfind("\\\\?\\", 0) == 0) return std::string(dos_path);
    std::string prefix;
    std::string_view rest = dos_path;
    if (const char letter = drive_letter(rest); letter != 0) {
        if (const char* mapped = drive_directory(letter)) {
            prefix = mapped;
            for (char& c : prefix)
                if (c == '/') c = '\\';
            rest.remove_prefix(2);
        } else {
            prefix = std::string(rest.substr(0, 2));
            rest.remove_prefix(2);
            if (!rest.empty() && is_dos_separator(rest.front())) prefix += '\\';
        }
    } else if (!rest.empty() && is_dos_separator(rest.front())) {
        prefix = "\\";
        // A UNC name (\\server\share) keeps its two separators.
        if (rest.size() > 1 && is_dos_separator(rest[1])) prefix = "\\\\";
    }
    std::string out = prefix;
    for (std::string_view part : components_of(rest)) out = join(out, part);
    return out;
}

}  // namespace

namespace {

// The directories of a host path spelled as on disk, as far as they are there; one host path
// for one file, whatever the case the program spells it in.
std::string on_disk_directory(const std::string& dir) {
    const std::wstring asked = win32::native(dir);
    const DWORD size = GetLongPathNameW(asked.c_str(), nullptr, 0);
    if (size == 0) return dir;
    std::vector<wchar_t> found(size);
    const DWORD length = GetLongPathNameW(asked.c_str(), found.data(), size);
    if (length == 0 || length >= size) return dir;
    std::wstring whole(found.data(), length);
    if (asked.rfind(L"\\\\?\\", 0) != 0) return win32::narrow(whole);
    // The long form was the call's own: the path goes back as the program spelled it.
    if (whole.rfind(L"\\\\?\\UNC\\", 0) == 0) return win32::narrow(L"\\\\" + whole.substr(8));
    if (whole.rfind(L"\\\\?\\", 0) == 0) return win32::narrow(whole.substr(4));
    return dir;
}

}  // namespace

resolved_path resolve_path(std::string_view dos_path) {
    resolved_path out;
    out.host = spelled_host(dos_path);
    const std::string name = win32::name_of(out.host);
    if (const std::size_t cut = out.host.size() - name.size(); cut > 0 && !name.empty()) {
        // The directory part without the separator before the name, but for a root's own
        // ("C:\", "\"); a bare drive ("C:NAME") stands for that drive's current directory.
        std::string dir = out.host.substr(0, cut);
        const bool root = dir == "\\" || dir == "\\\\" || (dir.size() == 3 && dir[1] == ':');
        if (!root && dir.back() == '\\') dir.pop_back();
        if (dir.back() != ':') {
            const std::string found = on_disk_directory(dir);
            if (found != dir) out.host = found + (found.back() == '\\' ? "" : "\\") + name;
        }
    }
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("*?") != std::string::npos)
        return out;
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(win32::native(out.host).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        out.absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        out.listing_failed = !out.absent;
        return out;
    }
    FindClose(h);
    const std::string on_disk = win32::narrow(found.cFileName);
    // A name code page 437 cannot spell stays as the program spelled it.
    if (on_disk.find('?') == std::string::npos && on_disk != name)
        out.host = out.host.substr(0, out.host.size() - name.size()) + on_disk;
    return out;
}

std::string host_path(std::string_view dos_path) { return resolve_path(dos_path).host; }

// A drive letter the variables do not map is the system's own: unmapped only when the system
// has no such drive either.
char unmapped_drive(std::string_view dos_path) {
    const char letter = drive_letter(dos_path);
    if (letter == 0 || drive_directory(letter) != nullptr) return 0;
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR ? letter : 0;
}

name_match match_name(std::string_view dos_path) {
    const resolved_path where = resolve_path(dos_path);
    name_match out;
    out.host = where.host;
    out.exact = !where.absent && win32::name_of(where.host) == last_dos_name(dos_path);
    return out;
}

// A case-insensitive file system holds no two names alike but for case.
bool has_case_twins(std::string_view) { return false; }
void keep_spelling(std::string_view) {}

// No names are kept for look-ups: the system answers them.
void before_entry_change(const std::string&) {}
void after_entry_added(const std::string&) {}
void after_entry_removed(const std::string&) {}
void before_entry_renamed(const std::string&, const std::string&) {}
void after_entry_renamed(const std::string&, const std::string&) {}
void forget_directory_of(const std::string&) {}
void forget_directory_listings() {}

}  // namespace kaldero::platform
