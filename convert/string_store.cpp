#include "convert/string_store.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string>

#include "common/run_settings.h"
#include "convert/pass_context.h"
#include "preview/preview.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "text/candidate_filter.h"

namespace kaldero {

namespace {

// "Dup @12   \"text\"": the store's line for a literal, as "<verb> @%-4d \"%s" would give it
// (the shown text up to a NUL, as %s reads it), put together without a format and, as a shown
// text is short, without an allocation, since every literal of a run logs one.
class store_line {
public:
    store_line(std::string_view verb, int record, const std::string& shown) {
        constexpr std::size_t record_width = 4;
        char digits[16];
        const std::size_t digit_count = static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, record).ptr - digits);
        const std::size_t padding = digit_count < record_width ? record_width - digit_count : 0;
        const std::string_view body(shown.c_str());
        size_ = verb.size() + 2 + digit_count + padding + 2 + body.size();
        if (size_ > sizeof small_) large_.resize(size_);
        char* out = size_ > sizeof small_ ? large_.data() : small_;
        data_ = out;
        out = std::copy(verb.begin(), verb.end(), out);
        *out++ = ' ';
        *out++ = '@';
        out = std::copy(digits, digits + digit_count, out);
        out = std::fill_n(out, padding, ' ');
        *out++ = ' ';
        *out++ = '"';
        std::copy(body.begin(), body.end(), out);
    }
    store_line(const store_line&) = delete;
    store_line& operator=(const store_line&) = delete;
    std::string_view text() const { return {data_, size_}; }

private:
    char small_[96];
    std::string large_;  // a line longer than small_ holds
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The form in which two texts are equal under the run's /U and /C rules: the text itself, or
// its form in the index's scratch text (valid until the next call).
std::string_view compared_form(string_index& index, std::string_view text) {
    if (!index.ignore_colors && !index.ignore_case) return text;
    if (index.ignore_colors)
        index.scratch = strip_color_codes(text);
    else
        index.scratch.assign(text);
    if (index.ignore_case)
        for (char& c : index.scratch)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return index.scratch;
}

std::uint32_t hash_of(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

// The slot that holds the key, or the free slot where it goes.
std::size_t slot_of(const string_index& index, std::string_view key, std::uint32_t hash) {
    const std::size_t mask = index.table.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const string_index::slot_entry& e = index.table[at];
        if (e.record == 0) return at;
        if (e.hash == hash && e.key_size == key.size() &&
            std::memcmp(index.keys.data() + e.key_at, key.data(), key.size()) == 0)
            return at;
    }
}

// A table of at least `wanted` slots (a power of two), every entry moved over.
void grow_table(string_index& index, std::size_t wanted) {
    std::size_t size = 64;
    while (size < wanted) size *= 2;
    if (size <= index.table.size()) return;
    std::vector<string_index::slot_entry> old(size);
    old.swap(index.table);
    const std::size_t mask = size - 1;
    for (const string_index::slot_entry& e : old) {
        if (e.record == 0) continue;
        std::size_t at = e.hash & mask;
        while (index.table[at].record != 0) at = (at + 1) & mask;
        index.table[at] = e;
    }
}

// The lowest record holding a text of this compared form, 0 when none does.
int record_of(const string_index& index, std::string_view key) {
    if (index.table.empty()) return 0;
    return index.table[slot_of(index, key, hash_of(key))].record;
}

// The record holds a text of this compared form: it is the key's record when it is lower than
// the one known. An empty form is never looked up, so it is not kept.
void note_form(string_index& index, std::string_view key, int record) {
    if (key.empty()) return;
    if ((index.entries + 1) * 2 > index.table.size()) grow_table(index, (index.entries + 1) * 2);
    const std::uint32_t hash = hash_of(key);
    string_index::slot_entry& e = index.table[slot_of(index, key, hash)];
    if (e.record == 0) {
        e = {hash, static_cast<std::uint32_t>(index.keys.size()), static_cast<std::uint32_t>(key.size()), record};
        index.keys.append(key);
        ++index.entries;
    } else if (e.record > record) {
        e.record = record;
    }
}

// A record read while the index is built; each record number comes once, in rising order.
void note_read_record(string_index& index, int record, std::string_view text) {
    if (text.empty()) {
        index.blank_records.insert(index.blank_records.end(), record);
        return;
    }
    note_form(index, compared_form(index, text), record);
}

// A record written during the run: it may have been blank, and may hold a text already held.
void note_record(string_index& index, int record, std::string_view text) {
    if (text.empty()) {
        index.blank_records.insert(record);
        return;
    }
    index.blank_records.erase(record);
    note_form(index, compared_form(index, text), record);
}

// False when a record could not be read: it would pass for a blank one and be filled over.
bool build_index(const RunSettings& run_settings, strfile_table& files, string_index& index) {
    const int slot = run_settings.strfile_number;
    index = string_index{};
    index.slot = slot;
    index.ignore_case = run_settings.ignore_case;
    index.ignore_colors = run_settings.ignore_colors;
    index.record_count = strfile_count(files, slot);
    const auto records = static_cast<std::size_t>(std::max(index.record_count, 0));
    grow_table(index, records * 2);
    index.keys.reserve(records * 24);
    index.valid =
        strfile_read_all(files, slot, [&index](int m, std::string_view text) { note_read_record(index, m, text); });
    return index.valid;
}

// The index is built on first use; it is built again whenever the string file or the rules
// under which it was built are no longer the ones of the run.
bool ensure_index(const RunSettings& run_settings, strfile_table& files, string_index& index) {
    const int slot = run_settings.strfile_number;
    if (index.valid && index.slot == slot && index.ignore_case == run_settings.ignore_case &&
        index.ignore_colors == run_settings.ignore_colors &&
        index.record_count == strfile_count(files, slot))
        return true;
    return build_index(run_settings, files, index);
}

// A record keeps at most L - 1 bytes of a text, and its text ends at the first NUL.
std::string_view held_text(strfile_table& files, int slot, std::string_view text) {
    if (slot < 0 || slot >= static_cast<int>(files.slots.size())) return {};
    const int length = files.slots[static_cast<std::size_t>(slot)].record_length;
    if (length <= 1) return {};
    std::string_view held = text.substr(0, static_cast<std::size_t>(length - 1));
    return held.substr(0, held.find('\0'));
}

}  // namespace

int find_duplicate(pass_context& pass, std::string_view text) {
    string_index& index = pass.strings;
    ensure_index(pass.settings, pass.strfiles, index);
    status_show_search(*pass.log.screen, "STR Srch ");
    int result = 0;
    // A text that compares as empty (only colour codes under /C) would match every blank
    // record; it is stored as a text of its own instead.
    const std::string_view key = compared_form(index, text);
    if (!key.empty()) result = record_of(index, key);
    status_erase_search(*pass.log.screen);
    return result;
}

int find_blank_slot(pass_context& pass) {
    string_index& index = pass.strings;
    ensure_index(pass.settings, pass.strfiles, index);
    status_show_blank_search(*pass.log.screen);
    int result = 0;
    // Record 1 of an empty string file reads as blank, so the first text of a new file fills it.
    if (index.record_count == 0)
        result = 1;
    else
        // The lowest blank record no source calls: a call of a blank one would show the new text.
        for (int blank : index.blank_records) {
            if (pass.called_blank != nullptr && pass.called_blank->count(blank) != 0) continue;
            result = blank;
            break;
        }
    status_erase_blank_search(*pass.log.screen);
    return result;
}

int store_string(pass_context& pass, std::string_view text) {
    string_index& index = pass.strings;
    RunCounts& counts = pass.counts;
    strfile_table& files = pass.strfiles;
    message_log& messages = pass.log;
    const RunSettings& run_settings = pass.settings;
    const int slot = run_settings.strfile_number;
    if (!ensure_index(run_settings, files, index)) {
        log_failure(messages, errno, "ERROR! Could not read %s file.", run_settings.strfile_name.c_str());
        return 0;
    }
    const int count_before = strfile_count(files, slot);
    const int duplicate = find_duplicate(pass, text);
    const std::string shown = display_text(text);

    if (duplicate != 0) {
        status_show_string_operation(*pass.log.screen, 14, "Duplicate Line   %4d/%-4d", duplicate, strfile_count(files, slot));
        status_show_record(*pass.log.screen, duplicate);
        log_text(messages, message_colour::yellow, message_kind::log_and_window, store_line("Dup", duplicate, shown).text());
        ++counts.dup_count;
        return duplicate;
    }

    int record = find_blank_slot(pass);
    const bool fills_blank = record != 0;
    if (!fills_blank) record = count_before + 1;
    if (record > strfile_max_records) {
        // No call could fetch the record: the literal stays, and with it the whole file.
        log_error(messages, "ERROR! %s is full: %d records.", run_settings.strfile_name.c_str(),
                  strfile_max_records);
        return 0;
    }
    if (fills_blank)
        status_show_string_operation(*pass.log.screen, 4, "Writing Line     %4d/%-4d", record, strfile_count(files, slot));
    else
        status_show_string_operation(*pass.log.screen, 10, "Appending Line   %4d/%-4d", record, strfile_count(files, slot));
    status_show_record(*pass.log.screen, record);
    if (fills_blank)
        log_text(messages, message_colour::yellow, message_kind::log_and_window,
                 store_line("Ins", record, shown).text());
    else
        log_text(messages, message_colour::yellow, message_kind::log_and_window,
                 store_line("Add", record, shown).text());

    if (!strfile_write(files, slot, record, text)) {
        const int error = errno;
        // Part of the write may have reached the file (blank records in front of it).
        index.valid = false;
        log_failure(messages, error, "ERROR! Could not write record %d of %s.", record,
                    run_settings.strfile_name.c_str());
        return 0;
    }
    const std::string_view held = held_text(files, slot, text);
    note_record(index, record, held);
    note_record_written(pass.preview, record, held);
    index.record_count = strfile_count(files, slot);

    ++counts.files_changed;
    if (fills_blank)
        ++counts.filled_count;
    else
        ++counts.added_count;
    return record;
}

std::string display_text(std::string_view text) {
    constexpr std::size_t shown_whole = 62;
    // Built in place: one allocation for each text shown.
    std::string shown;
    shown.reserve(text.size() <= shown_whole ? text.size() + 1 : shown_whole + 2);
    if (text.size() <= shown_whole) {
        shown.append(text) += '"';
    } else {
        shown.append(text.substr(0, shown_whole)) += "\xAF>";
    }
    return shown;
}

}  // namespace kaldero
