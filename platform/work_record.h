// The record of the work files in flight (files.h: work_record_name), kept alike on every
// host over the few calls each host's files.cpp gives. Not for callers outside platform/.
//
// The record is kept in the working directory: a line "? PATH" before a work file is made,
// "+ VOLUME INDEX PATH" once it is (a device and an inode number on POSIX, a volume serial
// number and a file index on Windows), "- VOLUME INDEX" once it is renamed into place or
// removed ("- 0 0 PATH" when it could not be made). A run killed meanwhile leaves the lines
// behind, and the next run takes a file at a work name for a leftover of its own only when the
// record proves it: the same volume and index with no "-" line, or an empty file at a name whose
// "?" line had no "+" line after it (a kill between the two). The record goes once nothing is in
// flight.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace kaldero::platform {

// What each host gives the record. Handles are the host's, opaque here; record_closed is none.
inline constexpr std::intptr_t record_closed = -1;
// The host path made whole from the working directory of the run.
std::string whole_host_path(const std::string& host);
// The entry at a host path, without following a link the path itself is, asked of the fault
// injector (a step of the run); false with errno set when it cannot be looked at.
bool look_at_entry(const std::string& host, entry_facts& facts);
// The same for the record's own checks, which are not steps of the run: the injector is not
// asked.
bool look_at_entry_quietly(const std::string& host, entry_facts& facts);
// The bytes of the record at the whole path when it is a plain file (plain_file_entry), the
// path itself no link; nothing otherwise.
std::optional<std::string> read_record(const std::string& at);
// The record opened for appending, made when missing (never through a link at the name), when
// it is a plain file; record_closed otherwise.
std::intptr_t open_record(const std::string& at);
void append_to_record(std::intptr_t handle, const std::string& bytes);
// The record's whole text replaced by `text`; the handle may be closed for it (record_closed
// then).
void rewrite_record(std::intptr_t& handle, const std::string& at, const std::string& text);
void close_record(std::intptr_t handle);
void remove_record(const std::string& at);
// Removes the entry at the host path (the host's own bookkeeping of names told); false with
// errno set when it cannot.
bool remove_entry_at(const std::string& host);
// Renames in one step, replacing the target; false with errno set when it cannot.
bool rename_entry(const std::string& from, const std::string& to);

// A regular file with no second name: the only kind of entry the record speaks for.
inline bool plain_file_entry(const entry_facts& facts) {
    return facts.kind == entry_kind::regular && facts.names == 1;
}

// The working directory, asked once per run (a run never changes it).
const std::string& run_directory();

// A new file under the host path, made by `make` (exclusively, never through a link at the
// name: the host's handle, or record_closed with errno set). When the name is taken, a link
// there goes first (what it leads to stays), and so does a leftover the record proves an earlier
// run left (`remove` takes either away: false with errno set when it cannot); any other entry
// stays and the make fails with EEXIST. With `any_goes` (a name the program alone writes, not a
// work file) whatever held the name goes. A work file's make (`noted`) is told to the record
// before it is tried, and again when it fails; once made, the caller tells note_made.
std::intptr_t make_afresh(const std::string& host, bool noted, bool any_goes,
                          const std::function<std::intptr_t()>& make,
                          const std::function<bool(const entry_facts&)>& remove);
// The work file just made at the host path, as its handle tells.
void note_made(const std::string& host, const entry_facts& facts);
// An entry that stands at a work name before the run makes its own there: a leftover of an
// earlier run when the record proves it.
bool proven_leftover(const std::string& host, const entry_facts& facts);

}  // namespace kaldero::platform
