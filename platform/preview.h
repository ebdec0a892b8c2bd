// A run that changes nothing: while the preview is on, every file the program would create,
// write, rename or remove is a copy in a private temporary directory instead, and every later
// read of that file reads the copy. Files only read are read where they are. So the run goes
// exactly as it would (the string file's copy gets the real record numbers), while the tree,
// the working directory included, stays as it was. The directory is made when the preview
// starts and removed when it stops; one left behind by a killed run is removed by the next
// start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldero::platform::preview {

// Makes the private directory and turns the preview on; false when it cannot be made.
bool start();
bool active();
// A file whose writes reach the tree all the same (the run's own log).
void pass_through(std::string_view dos_path);
// Removes the directory with every copy in it and turns the preview off.
void stop();

// The bytes of a file as it is in the tree itself, whatever the run did to its copy; nothing
// when it is not there or cannot be read.
std::optional<std::string> read_original(std::string_view dos_path);
// The host path of a file relative to `dos_directory`'s host path, each name spelled as it is
// on disk: "SUB/bbs.c" for "SRC\" and "SRC\SUB\BBS.C" when the tree has SRC/SUB/bbs.c.
std::string relative_host_path(std::string_view dos_directory, std::string_view dos_path);

// For files.cpp: the host path an operation on `host` is to use. `read`: the copy, or the file
// itself; empty when the run removed it. `update`: the copy, made from the file when there is
// none yet. `replace`: the copy, made empty. Without the preview, or for a file passed
// through, `host` itself. The first write of a name asks the tree whether the real run could
// make it or write it there (the name free or a file it may replace, its directory writable):
// when not, empty, with the errno the real call would give (EISDIR, EACCES), so that a
// preview fails where the real run fails.
enum class use { read, update, replace };
std::string route(const std::string& host, use how);
// True when `host` goes through the copies (the preview is on and it is not passed through).
bool covers(const std::string& host);
// The run removes `host`; false (errno ENOENT) when it is not there, or (errno EACCES) when
// the real run could not remove it.
bool remove(const std::string& host);
// The run renames `from` to `to`; false (errno ENOENT) when `from` is not there, or (EISDIR,
// EACCES) when the real rename would fail.
bool rename(const std::string& from, const std::string& to);

}  // namespace kaldero::platform::preview
