#include "convert/header_macros.h"

#include <algorithm>
#include <set>

#include "common/dos_text.h"
#include "platform/paths.h"
#include "common/text_files.h"

namespace kaldero {

namespace {

// A header longer than this is no BBS header: it is taken as defining nothing.
constexpr std::size_t header_limit = 4 * 1024 * 1024;

// The directory part of a DOS path, its last separator included; empty for a bare name.
std::string_view directory_of(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

// One spelling of a DOS path for every way of writing it: upper case, backslashes.
std::string path_key(std::string_view dos_path) {
    std::string key = to_upper_ascii(std::string(dos_path));
    for (char& c : key)
        if (c == '/') c = '\\';
    return key;
}

}  // namespace

const header_macros::header& header_macros::read(const std::string& dos_path) {
    const std::string key = path_key(dos_path);
    if (auto kept = headers_.find(key); kept != headers_.end()) return kept->second;
    header h;
    if (const auto text = read_text_ahead(*disk_, disk_->host_path(dos_path), header_limit)) {
        h.macros = function_macro_names(*text);
        h.includes = quoted_include_names(*text);
    }
    return headers_.emplace(key, std::move(h)).first->second;
}

macro_names header_macros::of_includes(std::string_view source_path, std::string_view text) {
    // Paths still to read, each with the directory its includes are looked up in.
    std::vector<std::string> waiting;
    for (const std::string& name : quoted_include_names(text))
        waiting.push_back(std::string(directory_of(source_path)) + name);
    std::set<std::string> seen;
    macro_names macros;
    while (!waiting.empty()) {
        const std::string path = std::move(waiting.back());
        waiting.pop_back();
        if (!seen.insert(path_key(path)).second) continue;
        const header& h = read(path);
        macros.insert(macros.end(), h.macros.begin(), h.macros.end());
        for (const std::string& name : h.includes) waiting.push_back(std::string(directory_of(path)) + name);
    }
    std::sort(macros.begin(), macros.end());
    macros.erase(std::unique(macros.begin(), macros.end()), macros.end());
    return macros;
}

}  // namespace kaldero
