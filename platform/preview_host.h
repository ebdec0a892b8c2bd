// What the /P copy overlay (preview/overlay_disk.h) asks of the host: its private directory and
// the copies in it, and what the real run's call would meet in the tree. Host paths, as paths.h
// gives them. Plain calls: nothing here knows whether a preview runs.
#pragma once

#include <string>
#include <string_view>

namespace kaldero::platform::preview {

// How a first write reaches a name: made anew or put under it (`replace`), or written in place
// and made when there is none (`update`).
enum class use { update, replace };

// Makes a new private directory for the copies (removing those that killed runs left) and
// names it in `made`, as a path the disk takes as it is; false when it cannot be made.
bool make_private_directory(std::string& made);
// The host path of the copy numbered `number` in a private directory.
std::string copy_path(const std::string& directory, unsigned number);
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
// The real run could make a work file at `host` (open_mode::create): nothing stands there but a
// link or a leftover the record of work files proves an earlier run's; else false, errno EEXIST.
bool work_name_free(const std::string& host);
// The host path of a file relative to `dos_directory`'s host path, each name spelled as it is
// on disk: "SUB/bbs.c" for "SRC\" and "SRC\SUB\BBS.C" when the tree has SRC/SUB/bbs.c.
std::string relative_host_path(std::string_view dos_directory, std::string_view dos_path);

}  // namespace kaldero::platform::preview
