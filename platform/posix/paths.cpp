#include "platform/paths.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_paths.h"
#include "platform/posix/entries.h"

namespace kaldero::platform {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string directory_key(const std::string& dir) { return dir.empty() ? "." : dir; }

// A name that is not in its directory as spelled is looked for ignoring case, which takes a
// read of the whole directory. A run asks that for every file it creates, in a directory of
// every source, so the names of each directory read are kept: while the directory is the same
// one and has not changed since (its inode, change and modification times), the kept names
// answer. The changes the program makes itself are applied to the kept names as it makes them.
struct stamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
};

bool operator==(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const stamp& a, const stamp& b) {
    return a.device == b.device && a.inode == b.inode && a.modified == b.modified &&
           a.changed == b.changed;
}

std::optional<stamp> stamp_of(const std::string& key) {
    struct stat st {};
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

struct listing {
    stamp taken;
    // Every name of the directory under its folded spelling (several names can fold alike).
    std::unordered_map<std::string, std::vector<std::string>> names;
    // False for a read cut short: a name it lacks may still be there.
    bool complete = true;
};

std::unordered_map<std::string, listing> listings;

// `failed` is set when the directory is there but its names could not be read.
listing* current_listing(const std::string& key, bool* failed = nullptr) {
    const std::optional<stamp> now = stamp_of(key);
    if (!now) {
        listings.erase(key);
        return nullptr;
    }
    if (auto kept = listings.find(key); kept != listings.end()) {
        if (kept->second.taken == *now) return &kept->second;
        listings.erase(kept);
    }
    DIR* d = opendir(key.c_str());
    if (d == nullptr) {
        if (failed != nullptr) *failed = true;
        return nullptr;
    }
    // Stamped before the read: a change while it is read shows as a change the next time.
    listing fresh{*now, {}, true};
    errno = 0;
    while (dirent* entry = readdir(d)) {
        std::string name(entry->d_name);
        fresh.names[folded(name)].push_back(std::move(name));
    }
    // A listing cut short by a failed read would answer "no such name" for the rest: it answers
    // this look-up (as far as it goes) but is never kept as the whole directory.
    fresh.complete = errno == 0;
    closedir(d);
    if (!fresh.complete) {
        static listing partial;
        partial = std::move(fresh);
        return &partial;
    }
    return &(listings[key] = std::move(fresh));
}

// Host paths whose last name is taken as spelled (keep_spelling), never found ignoring case.
std::unordered_set<std::string> kept_spellings;

bool spelling_kept(const std::string& host) { return !kept_spellings.empty() && kept_spellings.contains(host); }

// The name in a listing equal to `name` ignoring case that sorts first byte-wise (std::string
// compares as unsigned bytes, which is the order wanted here), else nothing.
std::optional<std::string> alike_entry(const listing& names, std::string_view name) {
    auto alike = names.names.find(folded(name));
    if (alike == names.names.end() || alike->second.empty()) return std::nullopt;
    return *std::min_element(alike->second.begin(), alike->second.end());
}

// The on-disk name in `dir` for `name`: the exact entry, else the case-insensitive match that
// sorts first byte-wise, else nothing.
std::optional<std::string> find_entry(const std::string& dir, std::string_view name, bool* failed) {
    std::string exact = join(dir, name);
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) return std::string(name);
    if (spelling_kept(exact)) return std::nullopt;

    const listing* names = current_listing(directory_key(dir), failed);
    if (names == nullptr) return std::nullopt;
    return alike_entry(*names, name);
}

// The directory part and the last name of a host path.
std::pair<std::string, std::string> split_host_path(const std::string& host) {
    const std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return {".", host};
    return {slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1)};
}

// The whole path as spelled, when every component of it is there exactly as spelled (the walk
// would give the same path, one look-up per component later), with what lstat told of it.
// When only the last name is missing, its directory as spelled is a directory and its kept
// names answer for the last one: the walk would have found each directory as spelled and then
// asked the same names. `out.host` is left empty when the walk is needed.
void exact_path(const std::string& prefix, const std::vector<std::string_view>& parts, resolved_path& out) {
    std::string directory = prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) directory = join(directory, parts[i]);
    std::string whole = parts.empty() ? directory : join(directory, parts.back());
    if (whole.empty()) return;
    if (struct stat st {}; lstat(whole.c_str(), &st) == 0) {
        out.entry = facts_from(st);
        out.host = std::move(whole);
        out.seen = true;
        return;
    }
    if (errno != ENOENT || parts.empty() || parts.back() == "." || parts.back() == "..") return;
    if (spelling_kept(whole)) {
        out.host = std::move(whole);
        out.absent = true;  // lstat has just said so
        return;
    }
    const listing* names = current_listing(directory_key(directory), &out.listing_failed);
    if (names == nullptr) return;
    out.names_checked = true;
    if (auto found = alike_entry(*names, parts.back())) {
        out.host = join(directory, *found);
    } else {
        out.host = std::move(whole);
        out.absent = names->complete;
    }
}

// After the program changed the entry `name` of directory `key`: the kept listing takes the
// directory's new stamp, and the names alike to `name` but for case are given back to be
// changed; nothing when no listing is kept.
std::vector<std::string>* names_after_change(const std::string& key, const std::string& name) {
    auto kept = listings.find(key);
    if (kept == listings.end()) return nullptr;
    const std::optional<stamp> now = stamp_of(key);
    if (!now) {
        listings.erase(kept);
        return nullptr;
    }
    kept->second.taken = *now;
    return &kept->second.names[folded(name)];
}

}  // namespace

// No drive letter is the host's own: one the variables do not map names no directory.
char unmapped_drive(std::string_view dos_path) {
    const char letter = drive_letter(dos_path);
    return letter != 0 && drive_directory(letter) == nullptr ? letter : 0;
}

namespace {

// A DOS path as the host spells it before any look-up: the directory a drive or a leading
// separator stands for, and the components after it.
struct spelled_path {
    std::string prefix;
    std::vector<std::string_view> parts;
};

spelled_path spelled_parts(std::string_view dos_path) {
    spelled_path out;
    std::string_view rest = dos_path;
    if (const char letter = drive_letter(rest); letter != 0) {
        if (const char* mapped = drive_directory(letter)) {
            out.prefix = mapped;
            rest.remove_prefix(2);
            // The drive's directory stands for its root, with or without a separator after "X:".
            while (!rest.empty() && is_dos_separator(rest.front())) rest.remove_prefix(1);
        }
    }
    if (out.prefix.empty() && !rest.empty() && is_dos_separator(rest.front())) out.prefix = "/";
    out.parts = components_of(rest);
    return out;
}

}  // namespace

std::string spelled_host_path(std::string_view dos_path) {
    const spelled_path spelled = spelled_parts(dos_path);
    std::string directory = spelled.prefix;
    for (std::size_t i = 0; i + 1 < spelled.parts.size(); ++i) directory = join(directory, spelled.parts[i]);
    return spelled.parts.empty() ? directory : join(directory, spelled.parts.back());
}

resolved_path resolve_path(std::string_view dos_path) {
    resolved_path out;
    spelled_path spelled = spelled_parts(dos_path);
    std::string result = std::move(spelled.prefix);
    const std::vector<std::string_view>& parts = spelled.parts;
    exact_path(result, parts, out);
    if (!out.host.empty()) return out;

    bool resolving = true;
    for (std::string_view component : parts) {
        if (component == "." || component == "..") {
            result = join(result, component);
            continue;
        }
        if (resolving) {
            if (auto found = find_entry(result, component, &out.listing_failed)) {
                result = join(result, *found);
                continue;
            }
            // Nothing below a missing directory can exist; keep the program's spelling from here.
            resolving = false;
        }
        result = join(result, component);
    }
    out.host = std::move(result);
    return out;
}

std::string host_path(std::string_view dos_path) { return resolve_path(dos_path).host; }

namespace {

// The names of the host path's directory alike its last name but for case, sorted byte-wise;
// nothing when the directory cannot be read.
std::vector<std::string> names_alike(const std::string& host) {
    const auto [dir, name] = split_host_path(host);
    const listing* names = current_listing(directory_key(dir));
    if (names == nullptr) return {};
    auto alike = names->names.find(folded(name));
    if (alike == names->names.end()) return {};
    std::vector<std::string> sorted = alike->second;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

}  // namespace

name_match match_name(std::string_view dos_path) {
    const resolved_path where = resolve_path(dos_path);
    const std::string_view spelled = last_dos_name(dos_path);
    const std::string found = split_host_path(where.host).second;
    name_match out;
    // Spelled as on disk: that entry, whatever else is alike.
    struct stat st {};
    if (found == spelled && (where.seen || (!where.absent && lstat(where.host.c_str(), &st) == 0))) {
        out.host = where.host;
        out.exact = true;
        if (where.seen && where.entry.kind != entry_kind::link) out.identity = where.entry.version.identity;
        return out;
    }
    if (where.absent || spelled.empty() || spelled == "." || spelled == "..") {
        out.host = where.host;
        return out;
    }
    out.alike = names_alike(where.host);
    if (out.alike.size() < 2) {
        out.alike.clear();
        out.host = where.host;
    }
    return out;
}

bool has_case_twins(std::string_view dos_path) {
    const spelled_path spelled = spelled_parts(dos_path);
    if (spelled.parts.empty()) return false;
    // A directory spelled as on disk (the usual case) answers from its kept names at once.
    std::string directory = spelled.prefix;
    for (std::size_t i = 0; i + 1 < spelled.parts.size(); ++i) directory = join(directory, spelled.parts[i]);
    if (const listing* names = current_listing(directory_key(directory))) {
        auto alike = names->names.find(folded(spelled.parts.back()));
        return alike != names->names.end() && alike->second.size() >= 2;
    }
    return names_alike(resolve_path(dos_path).host).size() >= 2;
}

void keep_spelling(std::string_view dos_path) {
    // The host path as the look-ups join it: the directory as resolved, then the name.
    const std::string host = host_path(dos_path);
    const std::size_t slash = host.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash == 0 ? 1 : slash);
    kept_spellings.insert(join(dir, last_dos_name(dos_path)));
}

namespace {

void check_kept_names(const std::string& key) {
    auto kept = listings.find(key);
    if (kept == listings.end()) return;
    // A change someone else made since the names were read must not be taken for this one.
    const std::optional<stamp> now = stamp_of(key);
    if (!now || !(kept->second.taken == *now)) listings.erase(kept);
}

}  // namespace

void before_entry_change(const std::string& host) { check_kept_names(split_host_path(host).first); }

void before_entry_renamed(const std::string& from, const std::string& to) {
    const std::string from_key = split_host_path(from).first;
    const std::string to_key = split_host_path(to).first;
    check_kept_names(from_key);
    if (to_key != from_key) check_kept_names(to_key);
}

namespace {

void add_name(std::vector<std::string>& alike, const std::string& name) {
    if (std::find(alike.begin(), alike.end(), name) == alike.end()) alike.push_back(name);
}

void remove_name(std::vector<std::string>& alike, const std::string& name) {
    alike.erase(std::remove(alike.begin(), alike.end(), name), alike.end());
}

}  // namespace

void after_entry_added(const std::string& host) {
    const auto [key, name] = split_host_path(host);
    if (std::vector<std::string>* alike = names_after_change(key, name)) add_name(*alike, name);
}

void after_entry_removed(const std::string& host) {
    const auto [key, name] = split_host_path(host);
    if (std::vector<std::string>* alike = names_after_change(key, name)) remove_name(*alike, name);
}

void after_entry_renamed(const std::string& from, const std::string& to) {
    const auto [from_key, from_name] = split_host_path(from);
    const auto [to_key, to_name] = split_host_path(to);
    if (from_key != to_key) {
        after_entry_removed(from);
        after_entry_added(to);
        return;
    }
    // One directory: one new stamp for both names.
    std::vector<std::string>* gone = names_after_change(from_key, from_name);
    if (gone == nullptr) return;
    remove_name(*gone, from_name);
    add_name(listings[from_key].names[folded(to_name)], to_name);
}

void forget_directory_of(const std::string& host) { listings.erase(split_host_path(host).first); }

void forget_directory_listings() {
    listings.clear();
    kept_spellings.clear();
}

}  // namespace kaldero::platform
