// Gives every literal that moves its record in the string file: an equal record, the first
// blank one, or a new one behind the last.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "strfile/strfile.h"

namespace kaldero {

struct pass_context;

// What the string file holds, kept in step with every write, so that a literal costs one
// lookup instead of a walk over every record. It answers exactly what walking the records from
// record 1 would answer: the lowest record with an equal text, the lowest blank record. One per
// run; built on first use.
struct string_index {
    bool valid = false;
    int slot = 0;
    int ignore_case = 0;
    int ignore_colors = 0;
    int record_count = 0;
    // Compared form -> lowest record, in one table of open addressing over one block of key
    // bytes: a lookup touches a slot and one key, and the index of 20,000 records is a handful
    // of allocations instead of one per record.
    struct slot_entry {
        std::uint32_t hash = 0;
        std::uint32_t key_at = 0;    // the key's bytes: keys[key_at, key_at + key_size)
        std::uint32_t key_size = 0;
        int record = 0;              // 0 = free slot
    };
    std::vector<slot_entry> table;  // a power of two long, at most half full
    std::size_t entries = 0;
    std::string keys;
    std::string scratch;  // the compared form of a text being looked up, under /U or /C
    std::set<int> blank_records;
};

// The record that now holds the text (1 or more), or 0 when the record could not be written
// (the error has then been logged). Counts the literal in the pass's counts; a /P run notes the
// record written.
int store_string(pass_context& pass, std::string_view text);
// A literal's text as the screen and the log show it: closed with a quote, or cut after 62
// characters and marked with the chevrons.
std::string display_text(std::string_view text);
int find_duplicate(pass_context& pass, std::string_view text);
int find_blank_slot(pass_context& pass);

}  // namespace kaldero
