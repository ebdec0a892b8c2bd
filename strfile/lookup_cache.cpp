// Reading records, and the lookup cache that keeps the texts of slot 0's recent reads.
//
// The cache block holds entries packed one behind another: a 16-bit record index (M - 1), the
// 16-bit offset of the next entry and the text with its NUL, so an entry takes n + 5 bytes. The
// chain runs from cache_head (the oldest entry) to an end mark whose two fields are -1; the end
// mark stands where the next entry goes. When an entry does not fit behind the tail it goes to
// offset 0 and the oldest entries it would overwrite leave the chain. Both 16-bit fields are
// little-endian byte pairs, whatever the host.

#include <algorithm>
#include <cstring>
#include <vector>

#include "strfile/record_buffer.h"
#include "strfile/strfile.h"

namespace kaldero {

namespace {

constexpr int end_mark_size = 4;
constexpr int entry_overhead = 5;
constexpr std::int16_t end_of_chain = -1;
constexpr char empty_text[] = "";

std::int16_t field_at(strfile_table& t, int offset) {
    return static_cast<std::int16_t>(t.lookup_cache[offset] | (t.lookup_cache[offset + 1] << 8));
}

void set_field(strfile_table& t, int offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    t.lookup_cache[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    t.lookup_cache[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t record_index_at(strfile_table& t, int entry) { return field_at(t, entry); }
int next_offset_at(strfile_table& t, int entry) { return static_cast<std::uint16_t>(field_at(t, entry + 2)); }

void write_end_mark(strfile_table& t, int offset) {
    set_field(t, offset, end_of_chain);
    set_field(t, offset + 2, end_of_chain);
}

std::string_view text_at(strfile_table& t, int entry) {
    return reinterpret_cast<const char*>(t.lookup_cache + entry + 4);
}

// Walks the chain for record index `index`. On a miss, gives the tail (the end mark's place)
// and the newest entry (the tail itself when the chain is empty).
bool find_entry(strfile_table& t, std::int16_t index, int& found, int& tail, int& newest) {
    int previous = t.cache_head;
    int current = t.cache_head;
    while (record_index_at(t, current) != end_of_chain) {
        if (record_index_at(t, current) == index) {
            found = current;
            return true;
        }
        previous = current;
        current = next_offset_at(t, current);
    }
    tail = current;
    newest = previous;
    return false;
}

std::string_view insert_entry(strfile_table& t, std::int16_t index, std::string_view text, int tail, int newest) {
    const int n = static_cast<int>(text.size());
    int place = tail;
    int end = tail + n + entry_overhead;
    if (end + end_mark_size <= cache_block_size) {
        // Only after a wrap can the oldest entries lie ahead of the tail, inside the new space.
        while (t.cache_head > tail && t.cache_head < end + end_mark_size)
            t.cache_head = static_cast<std::uint16_t>(next_offset_at(t, t.cache_head));
    } else {
        set_field(t, newest + 2, 0);
        place = 0;
        end = n + entry_overhead;
        // First everything left beyond the old tail from the last pass, then whatever at the
        // start of the block the new entry and its end mark cover.
        while (t.cache_head > tail || t.cache_head < end + end_mark_size)
            t.cache_head = static_cast<std::uint16_t>(next_offset_at(t, t.cache_head));
    }
    set_field(t, place, index);
    set_field(t, place + 2, static_cast<std::int16_t>(end));
    std::memcpy(t.lookup_cache + place + 4, text.data(), text.size());
    t.lookup_cache[place + 4 + n] = 0;
    write_end_mark(t, end);
    return text_at(t, place);
}

}  // namespace

namespace strfile_detail {

void cache_empty(strfile_table& t) {
    if (t.lookup_cache == nullptr) return;
    write_end_mark(t, 0);
    t.cache_head = 0;
}

void cache_reset(strfile_table& t) {
    cache_empty(t);
    t.cache_lookups = 0;
    t.cache_hits = 0;
}

void cache_create(strfile_table& t) {
    if (t.lookup_cache == nullptr) t.lookup_cache = t.cache_storage.data();
}


}  // namespace strfile_detail

std::string_view strfile_read(strfile_table& t, int slot, int m) { return strfile_read_checked(t, slot, m, nullptr); }

std::string_view strfile_read_checked(strfile_table& t, int slot, int m, bool* failed) {
    if (failed != nullptr) *failed = false;
    const std::string_view nothing(empty_text, 0);
    if (slot < 0 || slot > 6 || m < 1 || m > 32767) return nothing;
    strfile_slot& s = t.slots[slot];
    if (m - 1 >= s.record_count) return nothing;

    const auto index = static_cast<std::int16_t>(m - 1);
    const bool cached = t.lookup_cache != nullptr && slot == 0;
    int tail = 0;
    int newest = 0;
    if (cached) {
        ++t.cache_lookups;
        int found = 0;
        if (find_entry(t, index, found, tail, newest)) {
            ++t.cache_hits;
            return text_at(t, found);
        }
    }

    platform::file* f = strfile_write_pending(t, slot) ? strfile_attach(t, s) : nullptr;
    if (f == nullptr) {
        if (failed != nullptr) *failed = true;
        return nothing;
    }
    const auto length = static_cast<std::size_t>(s.record_length);
    // Bytes the read does not deliver count as zeros, never as an older record's text.
    std::memset(t.result_buffer.data(), 0, length);
    const long got = f->seek(s.header_length + static_cast<std::int64_t>(index) * s.record_length)
                         ? f->read(t.result_buffer.data(), length)
                         : -1;
    if (!s.held) strfile_close(t, s);
    if (failed != nullptr && got != static_cast<long>(length)) *failed = true;
    if (got < 0) return nothing;

    // A record from elsewhere may fill all L bytes without a NUL: its text ends at the record's end.
    const auto* bytes = reinterpret_cast<const char*>(t.result_buffer.data());
    const auto* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
    const std::string_view text(bytes, nul ? static_cast<std::size_t>(nul - bytes) : length);
    // A record only partly read must not sit in the cache as if it were the record.
    if (cached && got == static_cast<long>(length)) return insert_entry(t, index, text, tail, newest);
    return text;
}

bool strfile_read_all(strfile_table& t, int slot, const std::function<void(int, std::string_view)>& each) {
    if (slot < 0 || slot > 6) return true;
    strfile_slot& s = t.slots[slot];
    // Records still gathered for writing are read from the file too (or, when they cannot be
    // written, no longer count).
    strfile_write_pending(t, slot);
    const int count = strfile_count(t, slot);
    if (count <= 0) return true;
    int m = 1;
    const bool was_open = static_cast<bool>(s.handle);
    if (platform::file* f = strfile_attach(t, s); f != nullptr) {
        const auto length = static_cast<std::size_t>(s.record_length);
        // Whole records per read, about 64 KB at a time: 20,000 records cost some thirty reads.
        const std::size_t per_chunk = std::max<std::size_t>(1, 65536 / length);
        std::vector<char> chunk(per_chunk * length);
        bool ok = f->seek(s.header_length);
        while (ok && m <= count) {
            const std::size_t wanted = std::min<std::size_t>(per_chunk, count - m + 1);
            const long got = f->read(chunk.data(), wanted * length);
            // Only whole records are given from here; whatever went wrong, the rest are read
            // one by one below, with exactly the results single reads have.
            const std::size_t whole = got > 0 ? static_cast<std::size_t>(got) / length : 0;
            for (std::size_t i = 0; i < whole; ++i, ++m) {
                const char* bytes = chunk.data() + i * length;
                const auto* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
                each(m, std::string_view(bytes, nul ? static_cast<std::size_t>(nul - bytes) : length));
            }
            ok = whole == wanted;
        }
        if (!was_open) strfile_close(t, s);
    }
    bool all_read = true;
    for (; m <= count; ++m) {
        bool failed = false;
        each(m, strfile_read_checked(t, slot, m, &failed));
        if (failed) all_read = false;
    }
    return all_read;
}

}  // namespace kaldero
