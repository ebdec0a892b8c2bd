// What no run may ever break, checked on a BBS tree after a run (or after a run was killed).
//
// 1. Every C file (and header) is byte-identical to what it was, or fully converted with its
//    backup byte-identical to what it was ("BBS.C" -> "BBS.ORG", "BBS.H" -> "BBS.H.ORG"); its
//    permission bits survive the rewrite.
// 2. Every get_stringx(N,M) a run wrote names a record holding the text of the literal it
//    replaced (cut to the record length).
// 3. CFILES.DAT is the old file or a complete new one; every record of the string file that held
//    a text before holds the same text after, and the string file it was fetched from (the live
//    one in the GFILES directory) keeps all its texts too.
// 4. (checked by the callers that know whether a fault fired) a failed run says so.
// 5. Nothing outside the tree that a symbolic link in it leads to is written, created or
//    removed; a run that ended by itself leaves no temporary second name of a backup
//    ("*.ORG.lnk<pid>"), not even one a killed run left.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kaldero::testing {

struct tree_snapshot {
    std::map<std::string, std::string> files;  // path relative to the root -> bytes
    std::map<std::string, unsigned> modes;     // permission bits
    // Where the tree's symbolic links lead outside it: target -> bytes (nothing when missing).
    std::map<std::string, std::optional<std::string>> outside_targets;
};

tree_snapshot take_snapshot(const std::filesystem::path& root);
// The files whose bytes differ between two snapshots, added and removed ones included.
std::set<std::string> changed_between(const tree_snapshot& before, const tree_snapshot& after);

struct invariant_options {
    std::string source_dir = "SRC";        // relative to the root
    std::string strfile = "MODS.STR";      // the working string file, relative to the root
    // The string file's records as they were before the run (when it already existed in the
    // working place); with staging, the fetched copy from the GFILES directory.
    std::string strfile_before_path = "MODS.STR";
    int strfile_number = 4;
    // The run ended by itself (not killed): then no temporary name of a backup is left either.
    bool run_completed = false;
};

// Every broken invariant as a line of text; empty when all hold.
std::vector<std::string> check_invariants(const tree_snapshot& before,
                                          const std::filesystem::path& root,
                                          const invariant_options& options = {});

// The texts of a string file's records (index 0 is record 1); blank records are empty.
std::vector<std::string> string_file_records(const std::string& bytes);
// The record length of a string file's bytes (161 without a header).
int string_file_record_length(const std::string& bytes);

}  // namespace kaldero::testing
