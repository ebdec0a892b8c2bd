// A fresh temporary directory for one test, with small helpers for fixture files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kaldero::testing {

class temp_tree {
public:
    temp_tree();
    ~temp_tree();
    temp_tree(const temp_tree&) = delete;
    temp_tree& operator=(const temp_tree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
    // Writes bytes exactly (directories created as needed).
    void write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::filesystem::path root_;
};

// Makes the process work in a directory for the lifetime of the object.
class scoped_cwd {
public:
    explicit scoped_cwd(const std::filesystem::path& dir);
    ~scoped_cwd();

private:
    std::filesystem::path previous_;
};

// The lines of a text with CR LF line ends, without them (a last line without one included).
std::vector<std::string> split_crlf_lines(const std::string& text);
// The lines of a text with LF or CR LF line ends, without them.
std::vector<std::string> split_lines(const std::string& text);
// The lines of a text, each with its '\n' (a CR before it stays; the last may have none).
std::vector<std::string> lines_with_ends(const std::string& text);

// Copies what a directory holds into another (made as needed): its folders and its files' bytes
// and permission bits. (The library's own recursive copy takes two folders of one Windows drive
// for the same one.)
void copy_directory(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a directory and all in it, read-only files and directories too.
void remove_tree(const std::filesystem::path& root);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace kaldero::testing
