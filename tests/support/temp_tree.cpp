/*
 * Gives tests a throwaway directory tree, a temporary change of working directory, and helpers
 * that read, write, copy and split files byte for byte. A temp_tree owns its directory: the
 * constructor makes it, the members resolve names against its root, and the destructor deletes it
 * with remove_tree. The working directory is shared by the whole process, so a scoped_cwd into a
 * temp_tree belongs after it in declaration order; it is then destroyed first and moves out before
 * the tree goes.
 */
#include "tests/support/temp_tree.h"

#include "tests/support/host.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kaldero::testing {

temp_tree::temp_tree() {
    root_ = make_unique_directory(std::filesystem::temp_directory_path(), "kaldero-test-");
}

temp_tree::~temp_tree() { remove_tree(root_); }

void copy_directory(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        // Purely textual: with from "a", the entry "a/b/c" gives "b/c" under to. A directory is
        // visited before its contents, so the parent of each target exists by then.
        const fs::path target = to / it->path().lexically_relative(from);
        if (it->is_directory()) fs::create_directories(target);
        else fs::copy_file(it->path(), target);
    }
}

void remove_tree(const std::filesystem::path& root) {
    std::error_code ec;
    // Tests may leave read-only files and directories behind; make them writable again first.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // Setting permissions follows a link, which could change a file outside the tree.
        if (it->is_symlink(ignored)) continue;
        // A directory gets its owner rights here, before the increment tries to open and descend
        // into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root, ec);
}

void temp_tree::write(std::string_view relative, std::string_view bytes) const {
    write_file(path(relative), bytes);
}

std::string temp_tree::read(std::string_view relative) const { return read_file(path(relative)); }

bool temp_tree::exists(std::string_view relative) const {
    return std::filesystem::exists(path(relative));
}

scoped_cwd::scoped_cwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

scoped_cwd::~scoped_cwd() {
    std::error_code ec;
    // The error_code form keeps a failed change from throwing out of a destructor.
    std::filesystem::current_path(previous_, ec);
}

std::vector<std::string> split_crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Without a final CR LF this lands past the end and stops the loop: "a\r\nb" has size 4,
        // and start goes 0, 3, 6.
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Drops a single CR, so "a\r\n\nb" gives "a", "" and "b".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> lines_with_ends(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The end includes the '\n', so the pieces joined give the text back unchanged.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    // A bare file name has no parent to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kaldero::testing
