// DOS-spelled paths on the host's file system.
//
// The program spells every path the DOS way ("C:\TC\BBS.C", "MODS.STR"); host_path turns such a
// spelling into the host path to use. Backslashes and slashes both separate components (a run of
// them counts as one), a leading "X:" is replaced by the directory in KALDERO_DRIVE_X when that
// variable is set, and each component is looked up in its directory: an exact entry wins, else
// the entry equal ignoring ASCII case that sorts first byte-wise. A component that matches
// nothing keeps the program's spelling, so a file created under that path gets exactly that name,
// while a file replaced under a name that exists ignoring case keeps its on-disk spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"

namespace kaldero::platform {

std::string host_path(std::string_view dos_path);

// host_path with what the look-up learned of the entry on the way: `seen` when it looked at the
// whole host path's entry itself, a link there not followed (then in `entry`), `absent` when
// the directory's complete list of names holds nothing alike. A caller asking the same of the entry right away uses these
// instead of asking the system again.
struct resolved_path {
    std::string host;
    bool seen = false;
    bool absent = false;
    bool listing_failed = false;  // a directory's names could not be read: a name not found may be there
    bool names_checked = false;   // the kept names of the last name's directory were checked
                                  // against the directory (or read) by this look-up
    entry_facts entry;
};
resolved_path resolve_path(std::string_view dos_path);

// What a name the operator gave (a line of the pick list, a /F: name) finds in its directory:
// the entry spelled exactly so, else the one entry equal to it ignoring ASCII case. When two or
// more entries are alike and none is exact, the name is ambiguous: `alike` holds them (sorted
// byte-wise) and `host` is empty. The directories on the way resolve as for host_path: an
// exact entry, else the first byte-wise, as for every path.
struct name_match {
    std::string host;                // the entry's host path; the path as spelled when none
    bool exact = false;              // an entry is spelled exactly as the name
    std::optional<file_identity> identity;  // that entry's, when the look-up saw it and it is
                                            // no link (else ask identity_of)
    std::vector<std::string> alike;  // the names alike but for case, when none is exact
                                     // and two or more are there
    bool ambiguous() const { return alike.size() >= 2; }
};
name_match match_name(std::string_view dos_path);

// True when the directory of the path holds two or more names equal to its last name ignoring
// case (twins only a case-sensitive file system can hold).
bool has_case_twins(std::string_view dos_path);
// From now on in this process, the last name of the path is taken exactly as spelled, even
// where a name alike but for case is there: a name made beside one of two twins must not land
// on the other's.
void keep_spelling(std::string_view dos_path);

// The drive letter, in upper case, of a path that starts with "X:" while KALDERO_DRIVE_X names
// no directory and the host has no such drive of its own (POSIX has none); 0 for any other path.
char unmapped_drive(std::string_view dos_path);

// The program's own changes to directory entries, told around each change so that the names
// kept for case-insensitive look-ups stay those on disk: before_entry_change ahead of creating,
// renaming, linking or removing a host path, after_entry_added / after_entry_removed once the
// change is made. Changes made by others are seen by the directory's times.
void before_entry_change(const std::string& host);
void after_entry_added(const std::string& host);
void after_entry_removed(const std::string& host);
// A rename from one host path to another: one look at the directory when both stand in one.
void before_entry_renamed(const std::string& from, const std::string& to);
void after_entry_renamed(const std::string& from, const std::string& to);
// The kept names of the host path's directory are dropped, to be read again when next asked.
void forget_directory_of(const std::string& host);
void forget_directory_listings();

}  // namespace kaldero::platform
