// The slot table, assigning and opening string files, and writing records.

#include "strfile/strfile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/moments.h"
#include "strfile/record_buffer.h"

namespace kaldero {

namespace {

constexpr std::int32_t legacy_record_length = 161;
constexpr std::uint8_t new_file_header[3] = {0xFF, 0xFF, 100};

platform::file* refuse(strfile_table& t, strfile_refusal why) {
    t.last_refusal = why;
    return nullptr;
}

bool valid_slot(int slot) { return slot >= 0 && slot <= 6; }

void clear_slot(strfile_table& t, strfile_slot& s) {
    strfile_close(t, s);
    s = strfile_slot{};
}

// Reads the header of a file seen for the first time since its slot was assigned. Refuses a
// file that cannot serve as a string file: the header mark without its length byte, or a length
// of 0 or 1. A record keeps one zero byte, so such records hold no text at all, and every
// literal stored in one would be lost behind a call that fetches an empty text.
strfile_refusal read_header(strfile_slot& s, platform::file& f, std::int64_t length) {
    if (length == 0 && s.writable) {
        if (!f.write(new_file_header, sizeof new_file_header)) return strfile_refusal::cannot_open;
        if (!f.seek(0)) return strfile_refusal::cannot_open;
    }
    std::uint8_t mark[2] = {0, 0};
    if (f.read(mark, 2) < 0) return strfile_refusal::cannot_open;
    if (mark[0] == 0xFF && mark[1] == 0xFF) {
        std::uint8_t record_length = 0;
        const long got = f.read(&record_length, 1);
        if (got < 0) return strfile_refusal::cannot_open;
        if (got != 1 || record_length < 2) return strfile_refusal::no_usable_header;
        s.record_length = record_length;
        s.header_length = 3;
    } else {
        s.record_length = legacy_record_length;
        s.header_length = 0;
    }
    return strfile_refusal::none;
}

std::int64_t record_offset(const strfile_slot& s, std::int64_t index) {
    return s.header_length + index * s.record_length;
}

// The length the file has after a write of `size` bytes at `offset`: known only while every
// write since the open worked.
void note_written(strfile_slot& s, std::int64_t offset, std::size_t size, bool ok) {
    if (!ok)
        s.file_length = -1;
    else if (s.file_length >= 0)
        s.file_length = std::max(s.file_length, offset + static_cast<std::int64_t>(size));
}

// Before a marked file first grows: its length then, and the bytes behind its last whole record
// (a file made elsewhere may end in part of a record), which a record written there covers.
void note_growth(strfile_slot& s, platform::file& f) {
    strfile_mark_state& mark = s.mark;
    if (!mark.set || mark.grown) return;
    mark.grown = true;
    const std::int64_t whole = record_offset(s, mark.record_count);
    mark.length = s.file_length >= 0 ? s.file_length : f.length();
    if (mark.length <= whole) return;
    mark.tail.resize(static_cast<std::size_t>(mark.length - whole));
    // A tail that cannot be read is no record: the take-back then cuts the file behind the last.
    if (!f.seek(whole) || f.read(mark.tail.data(), mark.tail.size()) != static_cast<long>(mark.tail.size())) {
        mark.tail.clear();
        mark.length = whole;
    }
}

}  // namespace

namespace {

// Records gathered while held are written once this many bytes wait.
constexpr std::size_t pending_limit = 64 * 1024;

bool write_pending(strfile_table& t, strfile_slot& s) {
    if (s.pending.empty()) return true;
    platform::file* f = strfile_attach(t, s);
    const bool ok = f != nullptr && f->write_at(record_offset(s, s.pending_from), s.pending.data(), s.pending.size());
    note_written(s, record_offset(s, s.pending_from), s.pending.size(), ok);
    // Part of them may have reached the file; none of them counts.
    if (!ok) s.record_count = s.pending_from;
    s.pending.clear();
    strfile_detail::cache_empty(t);
    return ok;
}

}  // namespace

strfile_table::~strfile_table() {
    for (strfile_slot& s : slots) strfile_close(*this, s);
}

bool strfile_write_pending(strfile_table& t, int slot) { return !valid_slot(slot) || write_pending(t, t.slots[slot]); }

void strfile_close(strfile_table& t, strfile_slot& slot) {
    write_pending(t, slot);
    if (slot.handle && !slot.handle->close() && slot.writable) slot.close_failed = true;
    slot.handle.reset();
}

namespace {

// The file kept open is still the one its name holds, with no other name, as long as its
// writes left it: else the next use opens the name afresh. The name's own entry (a link there
// not followed) is the open file only when it is no link; the handle then tells its names.
bool still_the_named_file(platform::disk& on, strfile_slot& slot) {
    const std::optional<platform::entry_facts> open = slot.handle->facts();
    const std::optional<platform::file_identity> named = on.entry_identity_of(slot.path);
    return open && named && open->version.identity == *named && open->version.identity.size == slot.file_length &&
           open->kind == platform::entry_kind::regular && open->names == 1;
}

}  // namespace

platform::file* strfile_attach(strfile_table& t, strfile_slot& slot) {
    if (slot.handle && slot.recheck) {
        slot.recheck = false;
        if (!slot.handle->take_back() || !still_the_named_file(*t.disk, slot)) strfile_close(t, slot);
    }
    if (slot.handle) return slot.handle.get();
    if (slot.path.empty()) return refuse(t, strfile_refusal::cannot_open);
    auto f = t.disk->open(slot.path, slot.writable ? platform::open_mode::read_write_create
                                                   : platform::open_mode::read);
    if (!f) return refuse(t, strfile_refusal::cannot_open);
    std::int64_t length = f->length();
    if (length < 0) return refuse(t, strfile_refusal::cannot_open);
    if (slot.record_length == 0) {
        if (strfile_refusal why = read_header(slot, *f, length); why != strfile_refusal::none)
            return refuse(t, why);
        length = f->length();
        if (length < 0) return refuse(t, strfile_refusal::cannot_open);
    }
    // A file cut shorter than its own header holds no records (and must not give a negative
    // count that would send later writes in front of the header).
    const std::int64_t records =
        std::max<std::int64_t>(0, (length - slot.header_length) / slot.record_length);
    // Counted in 16 bits, the records beyond would wrap onto the numbers sources already call.
    if (records > strfile_max_records) return refuse(t, strfile_refusal::too_many_records);
    slot.record_count = static_cast<std::int32_t>(records);
    slot.file_length = length;
    t.last_refusal = strfile_refusal::none;
    slot.handle = std::move(f);
    return slot.handle.get();
}

strfile_refusal strfile_last_refusal(strfile_table& t) { return t.last_refusal; }

int strfile_open(strfile_table& t, int slot, const char* directory, std::string_view name, int writable) {
    t.last_refusal = strfile_refusal::none;
    if (!valid_slot(slot)) return -1;
    strfile_slot& s = t.slots[slot];
    clear_slot(t, s);
    s.writable = writable;
    if (directory != nullptr && directory[0] != '\0') {
        s.path = directory;
        if (s.path.back() != '\\') s.path += '\\';
    }
    s.path += name;
    if (strfile_attach(t, s) == nullptr) {
        clear_slot(t, s);
        return -1;
    }
    if (slot != 0) {
        strfile_close(t, s);
        return 0;
    }
    strfile_detail::cache_create(t);
    strfile_detail::cache_reset(t);
    return 0;
}

bool strfile_write(strfile_table& t, int slot, int m, std::string_view text) {
    if (!valid_slot(slot) || m < 1 || m > strfile_max_records) return false;
    strfile_slot& s = t.slots[slot];
    // Read-only assignments exist for looking records up; writing through one would be a
    // caller's mistake, so it changes nothing.
    if (!s.writable) return false;
    platform::file* f = strfile_attach(t, s);
    if (f == nullptr) return false;

    const auto length = static_cast<std::size_t>(s.record_length);
    if (s.mark.set && m <= s.mark.record_count) s.mark.overwritten.push_back(m);
    if (m > s.record_count) note_growth(s, *f);
    // Behind the last record, in a held file: gathered, with the blank records in front of it.
    if (s.held && m > s.record_count) {
        if (s.pending.empty()) s.pending_from = s.record_count;
        s.pending.append(static_cast<std::size_t>(m - 1 - s.record_count) * length, '\0');
        const std::size_t at = s.pending.size();
        s.pending.append(length, '\0');
        std::memcpy(s.pending.data() + at, text.data(), std::min(text.size(), length - 1));
        s.record_count = m;
        strfile_detail::cache_empty(t);
        return s.pending.size() < pending_limit || write_pending(t, s);
    }
    if (!write_pending(t, s)) {
        strfile_detail::cache_empty(t);
        return false;
    }
    t.result_buffer.fill(0);
    bool ok = true;
    // Blank records first, so that the record lands at its own number and the numbers already
    // written into C sources never shift.
    while (ok && s.record_count < m - 1) {
        ok = f->write_at(record_offset(s, s.record_count), t.result_buffer.data(), length);
        note_written(s, record_offset(s, s.record_count), length, ok);
        if (ok) ++s.record_count;
    }
    if (ok) {
        std::memcpy(t.result_buffer.data(), text.data(), std::min(text.size(), length - 1));
        ok = f->write_at(record_offset(s, m - 1), t.result_buffer.data(), length);
        note_written(s, record_offset(s, m - 1), length, ok);
        if (ok && m - 1 >= s.record_count) s.record_count = m;
    }
    // Whatever reached the file, cached texts of it may be stale now.
    strfile_detail::cache_empty(t);
    if (slot != 0 && !s.held) strfile_close(t, s);
    return ok;
}

int strfile_count(strfile_table& t, int slot) {
    if (!valid_slot(slot)) return 0;
    return static_cast<std::int16_t>(t.slots[slot].record_count);
}

int strfile_record_length(strfile_table& t, int slot) {
    if (!valid_slot(slot)) return 0;
    return t.slots[slot].record_length;
}

platform::file* strfile_sync_begin(strfile_table& t, int slot, bool* nothing_to_do) {
    *nothing_to_do = false;
    if (!valid_slot(slot)) return nullptr;
    strfile_slot& s = t.slots[slot];
    if (s.path.empty() || !s.writable) {
        *nothing_to_do = true;
        return nullptr;
    }
    const bool was_open = static_cast<bool>(s.handle);
    platform::file* f = strfile_attach(t, s);
    s.opened_to_sync = f != nullptr && !was_open;
    if (f != nullptr && !write_pending(t, s)) {
        if (s.opened_to_sync) strfile_close(t, s);
        s.opened_to_sync = false;
        return nullptr;
    }
    return f;
}

bool strfile_sync_end(strfile_table& t, int slot, bool flushed) {
    if (!valid_slot(slot)) return false;
    strfile_slot& s = t.slots[slot];
    if (s.opened_to_sync) strfile_close(t, s);
    s.opened_to_sync = false;
    return flushed && !s.close_failed;
}

bool strfile_is_open(const strfile_table& t, int slot) { return valid_slot(slot) && t.slots[slot].handle; }

bool strfile_opened_to_sync(const strfile_table& t, int slot) { return valid_slot(slot) && t.slots[slot].opened_to_sync; }

bool strfile_sync(strfile_table& t, int slot) {
    bool nothing_to_do = false;
    platform::file* f = strfile_sync_begin(t, slot, &nothing_to_do);
    if (nothing_to_do) return true;
    if (f == nullptr) return false;
    return strfile_sync_end(t, slot, f->flush());
}

void strfile_hold(strfile_table& t, int slot) {
    if (valid_slot(slot) && !t.slots[slot].path.empty()) t.slots[slot].held = true;
}

void strfile_release(strfile_table& t, int slot) {
    if (!valid_slot(slot) || !t.slots[slot].held) return;
    strfile_slot& s = t.slots[slot];
    s.held = false;
    write_pending(t, s);
    if (slot == 0) return;
    // Kept open, the file is left to other programs as a closed one would be until the next use.
    if (s.kept && s.handle && s.handle->let_others_write())
        s.recheck = true;
    else
        strfile_close(t, s);
}

void strfile_keep_open(strfile_table& t, int slot, bool keep) {
    if (!valid_slot(slot)) return;
    strfile_slot& s = t.slots[slot];
    s.kept = keep;
    if (!keep && slot != 0 && !s.held && s.handle) {
        s.recheck = false;
        strfile_close(t, s);
    }
}

void strfile_mark(strfile_table& t, int slot) {
    if (!valid_slot(slot) || t.slots[slot].path.empty() || !t.slots[slot].writable) return;
    strfile_slot& s = t.slots[slot];
    // Records gathered before the mark belong to what stays (none wait at a pass's start).
    write_pending(t, s);
    s.mark = strfile_mark_state{};
    s.mark.set = true;
    s.mark.record_count = s.record_count;
}

void strfile_forget_mark(strfile_table& t, int slot) {
    if (valid_slot(slot)) t.slots[slot].mark = strfile_mark_state{};
}

bool strfile_take_back(strfile_table& t, int slot) {
    if (!valid_slot(slot)) return true;
    strfile_slot& s = t.slots[slot];
    const strfile_mark_state mark = std::exchange(s.mark, strfile_mark_state{});
    // Gathered behind the mark: never written.
    if (!s.pending.empty()) s.record_count = s.pending_from;
    s.pending.clear();
    if (!mark.set || (!mark.grown && mark.overwritten.empty())) return true;
    strfile_detail::cache_empty(t);
    platform::file* f = strfile_attach(t, s);
    if (f == nullptr) return false;
    // Each step is tried whatever the one before it gave: every record taken back is one that
    // no longer takes room.
    bool ok = true;
    const auto length = static_cast<std::size_t>(s.record_length);
    t.result_buffer.fill(0);
    std::vector<std::int32_t> blanks = mark.overwritten;
    std::sort(blanks.begin(), blanks.end());
    blanks.erase(std::unique(blanks.begin(), blanks.end()), blanks.end());
    for (const std::int32_t m : blanks)
        if (!f->write_at(record_offset(s, m - 1), t.result_buffer.data(), length)) ok = false;
    platform::reach_moment("taking back records", s.path);
    if (mark.grown) {
        const std::int64_t whole = record_offset(s, mark.record_count);
        if (!f->set_length(mark.length >= 0 ? mark.length : whole) ||
            (!mark.tail.empty() && !f->write_at(whole, mark.tail.data(), mark.tail.size())))
            ok = false;
    }
    if (!f->flush()) ok = false;
    strfile_close(t, s);
    ok = ok && !s.close_failed;
    // Opened afresh, the file tells its count, whatever of the above reached it.
    if (strfile_attach(t, s) != nullptr && slot != 0) strfile_close(t, s);
    return ok;
}


}  // namespace kaldero
