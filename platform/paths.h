// DOS-spelled paths on a POSIX file system.
//
// The program spells every path the DOS way ("C:\TC\BBS.C", "MODS.STR"); host_path turns such a
// spelling into the host path to use. Backslashes and slashes both separate components (a run of
// them counts as one), a leading "X:" is replaced by the directory in KALDERO_DRIVE_X when that
// variable is set, and each component is looked up in its directory: an exact entry wins, else
// the entry equal ignoring ASCII case that sorts first byte-wise. A component that matches
// nothing keeps the program's spelling, so a file created under that path gets exactly that name,
// while a file replaced under a name that exists ignoring case keeps its on-disk spelling.
#pragma once

#include <string>
#include <string_view>

namespace kaldero::platform {

std::string host_path(std::string_view dos_path);

// The drive letter, in upper case, of a path that starts with "X:" while KALDERO_DRIVE_X names
// no directory; 0 for any other path.
char unmapped_drive(std::string_view dos_path);

// The program's own changes to directory entries, told around each change so that the names
// kept for case-insensitive look-ups stay those on disk: before_entry_change ahead of creating,
// renaming, linking or removing a host path, after_entry_added / after_entry_removed once the
// change is made. Changes made by others are seen by the directory's times.
void before_entry_change(const std::string& host);
void after_entry_added(const std::string& host);
void after_entry_removed(const std::string& host);
void forget_directory_listings();

}  // namespace kaldero::platform
