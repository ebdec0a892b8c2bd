#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace kaldero::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// The on-disk name in `dir` for `name`: the exact entry, else the case-insensitive match that
// sorts first byte-wise, else nothing.
std::optional<std::string> find_entry(const std::string& dir, std::string_view name) {
    std::string exact = join(dir, name);
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) return std::string(name);

    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* entry = readdir(d)) {
        std::string_view candidate(entry->d_name);
        if (!equal_ignoring_ascii_case(candidate, name)) continue;
        // std::string compares as unsigned bytes, which is the order wanted here.
        if (!best || std::string(candidate) < *best) best = std::string(candidate);
    }
    closedir(d);
    return best;
}

}  // namespace

std::string host_path(std::string_view dos_path) {
    std::string result;
    std::string_view rest = dos_path;

    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        char letter = rest[0] >= 'a' ? static_cast<char>(rest[0] - 'a' + 'A') : rest[0];
        std::string variable = std::string("KALDERO_DRIVE_") + letter;
        const char* mapped = std::getenv(variable.c_str());
        if (mapped != nullptr && *mapped != '\0') {
            result = mapped;
            rest.remove_prefix(2);
            // The drive's directory stands for its root, with or without a separator after "X:".
            while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
        }
    }

    if (result.empty() && !rest.empty() && is_separator(rest.front())) result = "/";

    bool resolving = true;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (is_separator(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view component = rest.substr(i, end - i);
        i = end;

        if (component == "." || component == "..") {
            result = join(result, component);
            continue;
        }
        if (resolving) {
            if (auto found = find_entry(result, component)) {
                result = join(result, *found);
                continue;
            }
            // Nothing below a missing directory can exist; keep the program's spelling from here.
            resolving = false;
        }
        result = join(result, component);
    }
    return result;
}

}  // namespace kaldero::platform
