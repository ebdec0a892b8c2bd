// What the preview overlay asks of the host: its private directory and the copies in it, and
// what the real run's call would meet in the tree. Host paths, as paths.h gives them.
#pragma once

#include <string>

#include "platform/preview.h"

namespace kaldero::platform::preview {

// The separator the host joins the names of a host path with.
#ifdef _WIN32
inline constexpr char host_separator = '\\';
#else
inline constexpr char host_separator = '/';
#endif

// Makes a new private directory for the copies (removing those that killed runs left) and
// names it in `made`; false when it cannot be made.
bool make_private_directory(std::string& made);
// Removes a directory of copies: they are plain files, never directories.
void remove_directory(const std::string& dir);
void remove_copy(const std::string& copy);
bool regular_file(const std::string& host);
// The bytes of a regular file.
bool read_whole(const std::string& host, std::string& bytes);
// A copy that keeps the file's permissions, so that what the run copies on from it (the backup
// of a source) gets what the real run would give it.
bool copy_file(const std::string& from, const std::string& to);
// The real run may add, rename or remove an entry of `host`'s directory (else errno tells why).
bool directory_allows(const std::string& host);
// The real run may make `host` anew or put another file under its name (`replace`), or write
// the file there in place, or make it when there is none (`update`): the name is free, or holds
// a file the run may replace. `settled`: the run itself made or removed the name before, which
// leaves only its directory to ask.
bool tree_allows(const std::string& host, use how, bool settled);

}  // namespace kaldero::platform::preview
