// The record of the work files in flight and the steps that end a work file (removal, rename),
// the same on every host over what work_record.h asks of each.
#include "platform/work_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace kaldero::platform {


namespace {

struct work_entry {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::string host;  // whole
};

struct work_record_state {
    bool read = false;  // the record left by an earlier run has been read
    std::string at;     // the record's whole path, from the working directory of the run
    std::string cwd;    // the working directory of the run, once asked
    std::intptr_t handle = record_closed;
    std::vector<work_entry> leftovers;      // made by an earlier run, never done with
    std::vector<std::string> pending_left;  // an earlier run's "?" lines without a "+"
    std::vector<work_entry> made;           // made by this run, not yet done with
};

work_record_state work_record;

// The lines an earlier run left, taken in once per run.
void read_work_record() {
    if (work_record.read) return;
    work_record.read = true;
    work_record.at = whole_host_path(work_record_name);
    const std::optional<std::string> text = read_record(work_record.at);
    if (!text) return;
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = text->find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by a kill proves nothing
        const std::string line = text->substr(at, end - at);
        at = end + 1;
        if (line.size() < 3 || line[1] != ' ') continue;
        if (line[0] == '?') {
            work_record.pending_left.push_back(line.substr(2));
            continue;
        }
        unsigned long long volume = 0, index = 0;
        int used = 0;
        if (std::sscanf(line.c_str() + 2, "%llu %llu%n", &volume, &index, &used) != 2) continue;
        const std::size_t rest = 2 + static_cast<std::size_t>(used) + 1;
        const std::string host = line.size() > rest ? line.substr(rest) : std::string();
        if (line[0] == '+') {
            work_record.leftovers.push_back({volume, index, host});
            std::erase(work_record.pending_left, host);
        } else if (line[0] == '-') {
            std::erase(work_record.pending_left, host);
            std::erase_if(work_record.leftovers,
                          [&](const work_entry& e) { return e.volume == volume && e.index == index; });
        }
    }
}

void close_handle() {
    if (work_record.handle == record_closed) return;
    close_record(work_record.handle);
    work_record.handle = record_closed;
}

// With nothing in flight and no leftover to remember, the record has nothing to prove.
void drop_record_if_idle() {
    if (!work_record.made.empty() || !work_record.leftovers.empty() || !work_record.pending_left.empty()) return;
    if (work_record.handle == record_closed) return;
    close_handle();
    remove_record(work_record.at);
}

// One line onto the record; a record that cannot be kept costs only the proof a later run
// would need (its leftovers then stay where they are). The record is the program's own
// bookkeeping beside the run's operations, made on the host's disk alone (no disk of the run
// stands before it), so that the calls of a run are the same whether or not an earlier run
// left a record.
void note_work(const std::string& line) {
    read_work_record();
    if (work_record.handle == record_closed) work_record.handle = open_record(work_record.at);
    if (work_record.handle == record_closed) return;
    append_to_record(work_record.handle, line);
}

std::string entry_line(char mark, std::uint64_t volume, std::uint64_t index, const std::string& host) {
    std::string line(1, mark);
    line += ' ' + std::to_string(volume) + ' ' + std::to_string(index);
    if (!host.empty()) line += ' ' + host;
    return line + '\n';
}

bool same_entry(const work_entry& e, const entry_facts& facts) {
    return facts.version.identity.volume == e.volume && facts.version.identity.index == e.index;
}

// The entry this run made at the host path, if it made one there.
const work_entry* made_at(const std::string& host) {
    if (work_record.made.empty()) return nullptr;
    const std::string whole = whole_host_path(host);
    for (const work_entry& e : work_record.made)
        if (e.host == whole) return &e;
    return nullptr;
}

// The run is done with the work file it made at the host path (renamed into place or removed).
void work_done(const std::string& host) {
    const work_entry* e = made_at(host);
    if (e == nullptr) return;
    note_work(entry_line('-', e->volume, e->index, {}));
    work_record.made.erase(work_record.made.begin() + (e - work_record.made.data()));
    drop_record_if_idle();
}

// What stands at a work name is the file this run made there (checked right before the name is
// removed or renamed); a name this run made nothing at is not a work file of the run.
bool still_ours(const std::string& host, const work_entry& e) {
    entry_facts facts;
    if (!look_at_entry(host, facts)) return false;
    if (same_entry(e, facts)) return true;
    errno = EEXIST;
    return false;
}

}  // namespace

const std::string& run_directory() {
    if (work_record.cwd.empty()) work_record.cwd = working_directory();
    return work_record.cwd;
}

void note_made(const std::string& host, const entry_facts& facts) {
    work_entry e{facts.version.identity.volume, facts.version.identity.index, whole_host_path(host)};
    note_work(entry_line('+', e.volume, e.index, e.host));
    work_record.made.push_back(std::move(e));
}

std::intptr_t make_afresh(const std::string& host, bool noted, bool any_goes,
                          const std::function<std::intptr_t()>& make,
                          const std::function<bool(const entry_facts&)>& remove) {
    const std::string whole = whole_host_path(host);
    if (noted) note_work("? " + whole + "\n");
    // Mostly nothing holds the name (a work file is removed once used): made at the first try.
    std::intptr_t handle = make();
    if (handle == record_closed && errno == EEXIST) {
        entry_facts facts;
        if (!look_at_entry(host, facts)) {
            if (errno == ENOENT) handle = make();
        } else if (!any_goes && facts.kind != entry_kind::link && !proven_leftover(host, facts)) {
            errno = EEXIST;
        } else if (remove(facts) || errno == ENOENT) {
            std::erase_if(work_record.leftovers, [&](const work_entry& e) { return e.host == whole; });
            std::erase(work_record.pending_left, whole);
            handle = make();
        }
    }
    if (handle == record_closed && noted) {
        // Nothing was made: the name's "?" line must not prove a later file there ours.
        const int error = errno;
        note_work(entry_line('-', 0, 0, whole));
        drop_record_if_idle();
        errno = error;
    }
    return handle;
}

bool proven_leftover(const std::string& host, const entry_facts& facts) {
    read_work_record();
    if (!plain_file_entry(facts)) return false;
    const std::string whole = whole_host_path(host);
    for (const work_entry& e : work_record.leftovers)
        if (same_entry(e, facts) && e.host == whole) return true;
    return facts.version.identity.size == 0 &&
           std::find(work_record.pending_left.begin(), work_record.pending_left.end(), whole) !=
               work_record.pending_left.end();
}

bool remove_file(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    const work_entry* made = made_at(host);
    if (made == nullptr) {
        errno = EPERM;
        return false;
    }
    if (!still_ours(host, *made)) {
        // Someone else's file has the name now: ours is gone from it, and theirs stays.
        const int error = errno;
        work_done(host);
        errno = error;
        return false;
    }
    if (!remove_entry_at(host)) return false;
    work_done(host);
    return true;
}

bool remove_same_file(std::string_view dos_path, const file_identity& identity) {
    const std::string host = host_path(dos_path);
    entry_facts facts;
    if (!look_at_entry(host, facts)) return false;
    if (!facts.version.identity.same_file(identity)) {
        errno = EEXIST;
        return false;
    }
    return remove_entry_at(host);
}

bool rename_file(std::string_view from, std::string_view to) {
    const std::string host_from = host_path(from);
    const std::string host_to = host_path(to);
    const work_entry* made = made_at(host_from);
    if (made != nullptr && !still_ours(host_from, *made)) return false;
    if (!rename_entry(host_from, host_to)) return false;
    if (made != nullptr) work_done(host_from);
    return true;
}

void forget_work_record() {
    close_handle();
    work_record = work_record_state{};
}

void settle_work_record() {
    if (!work_record.read) return;
    // What is still there as it was made: a work file whose removal failed, an earlier run's
    // leftover this run never met.
    std::string kept;
    for (const auto* entries : {&work_record.leftovers, &work_record.made}) {
        for (const work_entry& e : *entries) {
            entry_facts facts;
            if (look_at_entry_quietly(e.host, facts) && same_entry(e, facts))
                kept += entry_line('+', e.volume, e.index, e.host);
        }
    }
    for (const std::string& host : work_record.pending_left) {
        entry_facts facts;
        if (look_at_entry_quietly(host, facts) && plain_file_entry(facts) && facts.version.identity.size == 0)
            kept += "? " + host + "\n";
    }
    if (kept.empty()) {
        close_handle();
        entry_facts facts;
        if (look_at_entry_quietly(work_record.at, facts) && plain_file_entry(facts)) remove_record(work_record.at);
    } else if (work_record.handle != record_closed) {
        rewrite_record(work_record.handle, work_record.at, kept);
    }
    forget_work_record();
}

}  // namespace kaldero::platform
