// WWIV string files: fixed-length records in seven numbered slots.
//
// Layout: optional header FF FF plus the record length L (one byte); without it, 161-byte
// records from offset 0. Record M (from 1) lies at H + (M-1)*L. A record holds a NUL-ended text
// padded with zeros; a first byte of NUL is a blank record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/files.h"

namespace kaldero {

// What strfile_take_back needs to make a file again as it was at strfile_mark.
struct strfile_mark_state {
    bool set = false;
    std::int32_t record_count = 0;  // whole records at the mark
    bool grown = false;             // a record behind them was written since
    std::int64_t length = -1;       // the file's length at the mark, noted when it first grew
    std::string tail;               // the bytes behind the last whole record then
    std::vector<std::int32_t> overwritten;  // records up to record_count written since
};

struct strfile_slot {
    std::unique_ptr<platform::file> handle;  // open file; empty = closed
    std::int32_t record_length = 0;          // L; 0 = header not read since the slot was assigned
    std::int32_t header_length = 0;          // H: 3 or 0
    std::int32_t record_count = 0;           // whole records as of the last open or write
    int writable = 0;
    bool held = false;                       // kept open between operations (strfile_hold)
    bool kept = false;                       // kept open between holds (strfile_keep_open)
    bool recheck = false;                    // kept open since a release: the name not yet checked
    bool close_failed = false;               // a close of the writable file failed: what was
                                             // written may not have reached it
    bool opened_to_sync = false;             // opened by strfile_sync_begin, closed by its end
    std::string pending;                     // held: whole records appended, not yet written
    std::int32_t pending_from = 0;           // the index of the first of them
    std::int64_t file_length = -1;           // the open file's length as its writes left it; -1 = not known
    strfile_mark_state mark;
    std::string path;                        // empty = slot free
};

// Record numbers are 16-bit on the BBS side: get_stringx cannot fetch a record beyond this.
inline constexpr int strfile_max_records = 32767;

// Why a file was refused, as the last strfile_open or strfile_attach found it.
enum class strfile_refusal {
    none,
    cannot_open,       // not there (read-only), cannot be opened, created or read
    no_usable_header,  // FF FF without a length byte, or a length of 0 or 1 (records hold no text)
    too_many_records,  // more than strfile_max_records whole records
};

// The lookup cache of slot 0: one 4096-byte block of packed entries.
inline constexpr int cache_block_size = 4096;

// The seven slots and what the library keeps of them: one table per run (in the run value),
// handed to every operation. A new table has every slot free and the cache empty.
struct strfile_table {
    std::array<strfile_slot, 7> slots;
    strfile_refusal last_refusal = strfile_refusal::none;
    // One record on its way to or from the disk; every record length fits (L is at most 255).
    std::array<std::uint8_t, 256> result_buffer{};
    // The cache block (in cache_storage once slot 0 was assigned, so that reads never
    // allocate), its oldest entry, and how many reads of slot 0 it answered.
    std::uint8_t* lookup_cache = nullptr;
    std::uint16_t cache_head = 0;
    std::int32_t cache_lookups = 0;
    std::int32_t cache_hits = 0;
    std::array<std::uint8_t, cache_block_size> cache_storage{};

    // The disk the files are opened on (never null).
    platform::disk* disk;

    explicit strfile_table(platform::disk& on = platform::host_disk()) : disk(&on) {}
    strfile_table(const strfile_table&) = delete;
    strfile_table& operator=(const strfile_table&) = delete;
    // Every file still held open is closed (records still gathered written first).
    ~strfile_table();
};

// 0 when assigned; -1 for a slot outside 0 to 6 or a file refused (see strfile_last_refusal).
int strfile_open(strfile_table& table, int slot, const char* directory, std::string_view name, int writable);
strfile_refusal strfile_last_refusal(strfile_table& table);
// The open file (opening it on demand), or nullptr.
platform::file* strfile_attach(strfile_table& table, strfile_slot& slot);
void strfile_close(strfile_table& table, strfile_slot& slot);
// Writes record m (blank records fill any gap first). True only when every seek and every
// write of L bytes succeeded; the count grows only by records actually written. While the slot
// is held, records appended behind the last one are gathered and written together (at most
// some 64 KB wait), and count as written until strfile_write_pending tells otherwise: before
// anything else reads, writes elsewhere in, pushes or closes the file, and at the release.
bool strfile_write(strfile_table& table, int slot, int m, std::string_view text);
// Writes the records strfile_write gathered. When that fails, none of them counts as written
// (the count falls back, so that whoever keeps records of the file sees it changed), and
// false is returned; true when there was nothing to write.
bool strfile_write_pending(strfile_table& table, int slot);
int strfile_count(strfile_table& table, int slot);
// L, the length of the slot's records (a record keeps L - 1 bytes of text); 0 when unknown.
int strfile_record_length(strfile_table& table, int slot);
// Pushes a writable slot's file to the disk; true when there was nothing to do or it worked,
// and no close of the file since it was assigned failed.
bool strfile_sync(strfile_table& table, int slot);
// strfile_sync in two halves, so that the file's flush can join the flushes of other files in
// one barrier (platform::flush_together): the file to push, opened on demand (nullptr, with
// *nothing_to_do set, for a slot that has nothing to push; nullptr alone when it cannot be
// opened), then the outcome of its flush, which strfile_sync_end turns into strfile_sync's.
platform::file* strfile_sync_begin(strfile_table& table, int slot, bool* nothing_to_do);
bool strfile_sync_end(strfile_table& table, int slot, bool flushed);
// Whether the slot's file is open now; whether strfile_sync_begin had to open it (to close it
// at strfile_sync_end).
bool strfile_is_open(const strfile_table& table, int slot);
bool strfile_opened_to_sync(const strfile_table& table, int slot);
// From strfile_hold to strfile_release the slot's file, once opened, stays open between reads
// and writes: a pass that writes thousands of records opens it once instead of once a record.
// Nobody else changes the file meanwhile, so the count kept in step with the writes holds.
void strfile_hold(strfile_table& table, int slot);
void strfile_release(strfile_table& table, int slot);
// While kept (a batch of passes), a release leaves the file open for the next hold: the next
// use first checks that the name still holds that very file, with one name and the length its
// writes left it, and opens the file anew otherwise, as a pass opening it afresh would find it.
// Unkept, a file that is not slot 0 is closed.
void strfile_keep_open(strfile_table& table, int slot, bool keep);

// A pass that may fail marks the file first: from the mark on, the slot notes what the writes
// change (the file's length before its first record behind the last, the records up to the
// last written over), so that strfile_take_back can undo them. The mark costs no access to the
// file.
void strfile_mark(strfile_table& table, int slot);
// Undoes every write since the mark: records gathered are dropped, the file is cut to its
// length at the mark (the bytes behind its last whole record kept), and the records written
// over are written blank again (every write over a record is taken for the filling of a blank
// one), then pushed to the disk. The lookup cache is emptied and the count is the file's again.
// True when there was nothing to undo or all of it worked (otherwise the records written stay,
// and the next operation counts them).
bool strfile_take_back(strfile_table& table, int slot);
// The writes since the mark stay: the mark is forgotten.
void strfile_forget_mark(strfile_table& table, int slot);

// The text of record m; empty for a blank record and every failure alike. Valid until the next
// strfile_read or strfile_write.
std::string_view strfile_read(strfile_table& table, int slot, int m);
// The same, and *failed set when the record exists but could not be read whole (a blank record,
// a number beyond the end and an unassigned slot are no failure): callers that would take a
// failed read for a blank record, and fill it, or report it as missing, must tell them apart.
std::string_view strfile_read_checked(strfile_table& table, int slot, int m, bool* failed);
// Gives each(m, text) for every record m = 1 to strfile_count(slot), in order, with the text
// strfile_read(slot, m) would give, from one pass over the file instead of one open per record.
// The texts are valid only during the call; the lookup cache is left as it was. False when a
// record could not be read (it was given as blank).
bool strfile_read_all(strfile_table& table, int slot, const std::function<void(int, std::string_view)>& each);

}  // namespace kaldero
