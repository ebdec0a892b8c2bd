// Converted files taking the places of their sources.
//
// A converted file may replace its source only once it and the records it references are on
// disk, so the work file and the string file are flushed before the rename. In a batch run the
// converted files wait in groups: each work file's write-back starts as soon as it is complete,
// the group's work files and the string file are then flushed together in one barrier, and
// each file then takes its source's place in the order they were converted. While the string
// file stays open (a pass holds it, a batch keeps it), half a group shares a barrier, which goes
// on while the next half is converted; the half takes its places when the next one is handed
// over. The backup (".ORG") of each is made before it waits.
// Every way a run ends settles the files still waiting, before the database records their
// dates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "platform/files.h"
#include "common/text_files.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

// The work file's and the backup's names beside a source: a C file's ".C" gives way to the
// ending ("BBS.C" -> "BBS.TMP"), any other name keeps its own and gets the ending added
// ("BBS.H" -> "BBS.H.TMP"), so that BBS.C and BBS.H never share a work file or a backup.
std::string sibling_name(std::string_view path, std::string_view ending);
// The work file's or the backup's name the run uses beside a source: sibling_name, found on
// disk as every name is, unless the source has a twin alike but for case in its directory.
// Then each twin's names are its own: the ending in the letter case of the source's last
// letter ("bbs.c" -> "bbs.tmp", "BBS.C" -> "BBS.TMP"), taken exactly as spelled.
std::string sibling_path(platform::disk& on, std::string_view source, std::string_view ending);

// A source as this run left it: the host path, and the version of it the run wrote (or read,
// when nothing in it moved); nothing when the file under that name was already another one
// right after the run put its own in place.
struct source_version {
    std::string host;
    std::optional<platform::file_version> version;
};

// A converted file waiting to take its source's place.
struct replacement {
    std::string work;
    std::string source;
    std::string shown;                                 // the name its messages show
    std::unique_ptr<text_writer> unflushed;  // in groups: the open work file
    std::optional<platform::file_identity> as_read;    // the source when it was read
    std::vector<std::string> names;                    // names_of(source), found once
    std::optional<platform::file_identity> written;    // in groups: the work file as flushed
    bool failed = false;
    // The source's directory as its pass found it, held until the file is in place.
    std::shared_ptr<platform::directory_hold> directory;
};

// In groups, while the string file stays open from pass to pass: the first `count` waiting
// files, whose flush with the string file is under way while the next files are converted.
struct group_flush {
    std::size_t count = 0;
    std::vector<std::size_t> owners;  // the waiting files pushed, by their place among them
    bool nothing_to_do = false;       // the string file had nothing to push
    bool strings = false;             // the string file is the barrier's last file
    std::shared_ptr<platform::flushes_in_flight> flushes;
};

// The converted files of a run still waiting, and how they wait; one per run.
struct replacement_queue {
    replacement_queue(const RunSettings& run_settings, strfile_table& files, message_log& messages)
        : settings(run_settings), strfiles(files), log(messages) {}
    const RunSettings& settings;
    // The run's string files: each group's flush pushes the run's string file with its files.
    strfile_table& strfiles;
    message_log& log;
    // The run's disk, which the log holds.
    platform::disk& disk() const { return *log.disk; }
    std::vector<replacement> waiting;
    group_flush under_way;
    bool in_groups = false;
    bool changed_during_run = false;  // a source was left as it was because it changed, or a
                                      // file not the run's own stood at its work name
    int replaced = 0;                 // sources the run has replaced by their converted text
    std::vector<source_version> versions;  // every source converted or read and left, in order
    // Sources the run left unconverted on purpose (read-only): CFILES.DAT keeps their dates.
    std::vector<std::string> left_as_they_are;
    // The names of the source last asked about before its pass (settle_replacement_of), kept
    // for its hand-over: one look-up of the path for both.
    std::string named_source;
    std::vector<std::string> named;
};

// From now on in this run, converted files wait in groups.
void replace_in_groups(replacement_queue& queue);
bool replacing_in_groups(const replacement_queue& queue);

// The converted file `work` is to replace `source`. Its backup is made at once: a backup that
// cannot be made fails the file here, before anything waits on it. With groups off the file is
// complete and on disk and takes the source's place at once; in groups it comes with its
// writer, all its bytes written but not yet flushed, and waits. "Finished processing" is logged
// with `shown` once it is in place. Fails when the backup or a replacement made now failed (and
// was reported).
// `as_read` is the source as it was when it was read: a source that is no longer that file
// then (someone else changed it meanwhile) is left as it is, and the run ends as failed.
step_result replace_source_file(replacement_queue& queue, const std::string& work, const std::string& source,
                        const std::string& shown,
                        std::unique_ptr<text_writer> unflushed = nullptr,
                        std::optional<platform::file_identity> as_read = std::nullopt);

// A source the run read and left as it was, at the version it read.
void note_left_as_read(replacement_queue& queue, const std::string& source, const platform::file_version& read);

// "Finished processing NAME.": logged for a file only once it is done.
void log_finished(message_log& messages, const std::string& shown);

// Before a source is read: when it, its work file or its backup is a name of a file still
// waiting, the waiting files are replaced first.
step_result settle_replacement_of(replacement_queue& queue, const std::string& source);

// True once a source was left as it was because it changed during the run.
bool sources_changed_during_run(const replacement_queue& queue);

// Every waiting file replaces its source; fails when any of them could not (each failure
// reported, its work file removed and its source left as it was).
step_result settle_replacements(replacement_queue& queue);

}  // namespace kaldero
