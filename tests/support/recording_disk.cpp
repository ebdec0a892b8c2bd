/*
 * Each override adds its line to calls before it forwards, so a call that then fails is on record
 * too, and the line says nothing of the result. A line is the method's name and the path or paths
 * as they were passed in, which is what calls_of matches against.
 */
#include "tests/support/recording_disk.h"

namespace kaldero::testing {

namespace {

const char* mode_name(platform::open_mode mode) {
    switch (mode) {
        case platform::open_mode::read: return "read";
        case platform::open_mode::read_write: return "read_write";
        case platform::open_mode::read_write_create: return "read_write_create";
        case platform::open_mode::create: return "create";
        case platform::open_mode::replace: return "replace";
        case platform::open_mode::append: return "append";
    }
    // Reached only by a value that none of the cases names.
    return "?";
}

}  // namespace

std::vector<std::string> recording_disk::calls_of(const std::string& what) const {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start of a line, so a path holding the text does
    // not count. "remove_" finds both remove_file and remove_same_file lines; an empty text finds
    // them all.
    for (const std::string& call : calls)
        if (call.rfind(what, 0) == 0) out.push_back(call);
    return out;
}

void recording_disk::note(const char* what, std::string_view a, std::string_view b) {
    std::string line = std::string(what) + " " + std::string(a);
    // An empty second text adds no trailing blank: "stat A.C" ends at the path.
    if (!b.empty()) line += " " + std::string(b);
    calls.push_back(std::move(line));
}

std::unique_ptr<platform::file> recording_disk::open(std::string_view dos_path, platform::open_mode mode) {
    note("open", dos_path, mode_name(mode));
    return forwarding_disk::open(dos_path, mode);
}
bool recording_disk::rename_file(std::string_view from, std::string_view to) {
    note("rename_file", from, to);
    return forwarding_disk::rename_file(from, to);
}
bool recording_disk::link_or_copy(std::string_view from, std::string_view to) {
    note("link_or_copy", from, to);
    return forwarding_disk::link_or_copy(from, to);
}
bool recording_disk::remove_file(std::string_view dos_path) {
    note("remove_file", dos_path);
    return forwarding_disk::remove_file(dos_path);
}
bool recording_disk::remove_same_file(std::string_view dos_path, const platform::file_identity& identity) {
    // The identity is not in the line, so calls differing only in it read the same.
    note("remove_same_file", dos_path);
    return forwarding_disk::remove_same_file(dos_path, identity);
}
bool recording_disk::copy_permissions(std::string_view from, std::string_view to) {
    note("copy_permissions", from, to);
    return forwarding_disk::copy_permissions(from, to);
}
bool recording_disk::stat(std::string_view dos_path, platform::entry_facts& facts) {
    note("stat", dos_path);
    return forwarding_disk::stat(dos_path, facts);
}

}  // namespace kaldero::testing
