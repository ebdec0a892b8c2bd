/*
 * Builds a new string file from a translated PO file and the records of the string file already
 * open. import_po parses the PO, converting it to UTF-8 and parsing again when its header names
 * another charset, and then ties each entry to a record by the number in its msgctxt and by its
 * original text. Usable translations are gathered as code page 437 bytes, and records without one
 * keep their text. Output begins only after all entries have been checked, so a single translation
 * that does not fit leaves the output unwritten.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "screen/failure_line.h"
#include "translate/output_file.h"
#include "translate/po_file.h"
#include "translate/translate.h"

namespace kaldero {

namespace {

constexpr const char* fix_line = "Make a new template with KALDERO /E and bring the PO up to date with msgmerge.";

// A PO text as code page 437 bytes; empty `cause` when every character has its byte.
std::string to_cp437(std::string_view utf8, std::string& cause) {
    std::string bytes;
    cause.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        std::optional<platform::utf8_char> c = platform::next_utf8_char(utf8, at);
        if (!c) {
            cause = "is not UTF-8 at byte " + std::to_string(at + 1);
            return bytes;
        }
        std::optional<std::uint8_t> b = platform::cp437_byte(c->code_point);
        if (!b) {
            cause = "holds " + std::string(utf8.substr(at, c->size)) + ", which code page 437 lacks";
            return bytes;
        }
        if (*b == 0) {
            cause = "holds a NUL byte, which ends a record";
            return bytes;
        }
        bytes += static_cast<char>(*b);
        at += c->size;
    }
    return bytes;
}

bool is_utf8_name(std::string charset) {
    charset = to_upper_ascii(std::move(charset));
    // A header without a charset, or with the word CHARSET that PO templates carry as a
    // placeholder, is taken as UTF-8.
    return charset.empty() || charset == "UTF-8" || charset == "UTF8" || charset == "CHARSET";
}

// A msgctxt that names a record: its decimal number, else 0.
int record_of(const std::optional<std::string>& context, int count) {
    // At most six digits keep the number at 999999 or below, so the sum cannot overflow an int.
    // Record numbers start at 1, which leaves 0 free to mean none.
    if (!context || context->empty() || context->size() > 6) return 0;
    int m = 0;
    for (char c : *context) {
        if (c < '0' || c > '9') return 0;
        m = m * 10 + (c - '0');
    }
    return m >= 1 && m <= count ? m : 0;
}

// The file's name part.
std::string file_name_part(const std::string& path) {
    // The colon counts as a separator too, so C:DE.PO gives DE.PO.
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string translated_strfile_name(const std::string& po_path) {
    return with_extension(file_name_part(po_path), ".STR");
}

step_result import_po(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                      const std::string& po_path, const std::string& live_path) {
    const int number = run_settings.strfile_number;
    const std::string output = translated_strfile_name(po_path);
    // The string file a run converts into, or the BBS's own, is never overwritten.
    const auto output_identity = messages.disk->identity_of(output);
    const auto live_identity = messages.disk->identity_of(live_path);
    // Equal names are enough to refuse, whatever the case of their letters. The identities also
    // catch the live file under another path, and count only when both could be had.
    if (to_upper_ascii(output) == to_upper_ascii(run_settings.strfile_name) ||
        (output_identity && live_identity && output_identity->same_file(*live_identity))) {
        log_error(messages, "ERROR! %s would overwrite the string file %s; rename the PO file.",
                  output.c_str(), run_settings.strfile_name.c_str());
        return step_failed;
    }
    if (reported_not_regular(messages, po_path)) return step_failed;
    int error = 0;
    std::optional<std::string> bytes = read_whole_file(*messages.disk, po_path, &error);
    if (!bytes) {
        log_failure(messages, error, "ERROR! Could not open %s file.", po_path.c_str());
        return step_failed;
    }
    // The charset stands inside the PO itself, so the bytes are parsed as they are to reach the
    // header. Only a header in first place is asked for it.
    po_parse_result po = parse_po(*bytes);
    if (po.error_line == 0 && !po.entries.empty() && po.entries.front().is_header()) {
        const std::string charset = po_header_charset(po.entries.front());
        if (!is_utf8_name(charset)) {
            std::string why;
            std::optional<std::string> utf8 = platform::charset_to_utf8(charset, *bytes, why);
            if (!utf8) {
                log_error(messages, "ERROR! %s cannot be read: %s.", po_path.c_str(), why.c_str());
                return step_failed;
            }
            po = parse_po(*utf8);
        }
    }
    // Covers both parses: an error in the first one skips the conversion and arrives here
    // unchanged.
    if (po.error_line != 0) {
        log_error(messages, "ERROR! %s line %d: %s.", po_path.c_str(), po.error_line, po.error.c_str());
        return step_failed;
    }

    const int count = strfile_count(files, number);
    const int record_length = strfile_record_length(files, number);
    // Indexed by record number from 1, so place 0 stays unused.
    std::vector<std::string> records(static_cast<std::size_t>(count) + 1);
    if (!strfile_read_all(files, number, [&](int m, std::string_view text) { records[m] = text; })) {
        log_error(messages, "ERROR! Could not read %s file.", run_settings.strfile_name.c_str());
        return step_failed;
    }

    std::map<int, std::string> translated;
    std::vector<std::string> refusals;
    // These records are left out of the count of untranslated ones, as their entries are already
    // counted as fuzzy or stale.
    std::set<int> held_back;  // records of fuzzy and stale entries
    int fuzzy = 0, stale = 0;
    for (const po_entry& entry : po.entries) {
        if (entry.is_header() || entry.obsolete) continue;
        const char* po_name = po_path.c_str();
        if (entry.plural) {
            log_note(messages, "%s line %d: a plural entry, not used.", po_name, entry.line);
            continue;
        }
        const int m = record_of(entry.context, count);
        if (m == 0) {
            log_error(messages, "%s line %d: %s holds no record \"%s\"; the entry is not used.", po_name,
                      entry.line, run_settings.strfile_name.c_str(), entry.context ? entry.context->c_str() : "");
            ++stale;
            continue;
        }
        std::string cause;
        const std::string original = to_cp437(entry.original, cause);
        // The msgid must still equal the record byte for byte, or the translation would belong to
        // another text. This comes before the fuzzy test, so an entry that is both counts as
        // stale.
        if (!cause.empty() || original != records[m] || records[m].empty()) {
            log_error(messages, "%s line %d: record %d holds another text now; it keeps that text.", po_name,
                      entry.line, m);
            ++stale;
            held_back.insert(m);
            continue;
        }
        if (entry.has_flag("fuzzy")) {
            ++fuzzy;
            held_back.insert(m);
            continue;
        }
        if (entry.translation.empty()) continue;
        std::string text = to_cp437(entry.translation, cause);
        // The length is taken in code page 437 bytes, where é is one byte against two in UTF-8.
        // One byte of the record stays free for the ending NUL: a record length of 81 takes at
        // most 80 bytes.
        if (cause.empty() && static_cast<int>(text.size()) > record_length - 1)
            cause = "is " + std::to_string(text.size()) + " bytes long, the record holds at most " +
                    std::to_string(record_length - 1);
        if (!cause.empty()) {
            // Refusals are gathered rather than returned at once, so that one run names them all.
            refusals.push_back(po_path + " line " + std::to_string(entry.line) + ", record " + std::to_string(m) +
                               ": the translation " + cause + ".");
            continue;
        }
        // A later entry for the same record replaces an earlier one.
        translated[m] = std::move(text);
    }
    // Said once for all stale entries; they do not by themselves stop the file from being written.
    if (stale != 0) log_error(messages, "%s", fix_line);
    if (!refusals.empty()) {
        for (const std::string& refusal : refusals) log_error(messages, "ERROR! %s", refusal.c_str());
        log_error(messages, "ERROR! %s was not written: %d translations do not fit their records.",
                  output.c_str(), static_cast<int>(refusals.size()));
        return step_failed;
    }

    const int header_length = files.slots[number].header_length;
    std::string out;
    out.reserve(static_cast<std::size_t>(header_length) + static_cast<std::size_t>(count) * record_length);
    // The three header bytes are two of FF and the record length.
    if (header_length == 3) out += {'\xFF', '\xFF', static_cast<char>(record_length)};
    int kept = 0;
    for (int m = 1; m <= count; ++m) {
        const auto t = translated.find(m);
        const std::string& text = t != translated.end() ? t->second : records[m];
        if (t == translated.end() && !records[m].empty() && !held_back.contains(m)) ++kept;
        out += text;
        // Padding with NUL bytes brings each record to the same length. The text must not be
        // longer than the record, or this unsigned difference would wrap to a huge count.
        out.append(static_cast<std::size_t>(record_length) - text.size(), '\0');
    }
    if (reported_not_regular(messages, output)) return step_failed;
    if (!write_whole_file(*messages.disk, output, out, &error)) {
        // The general message is for failures that reported_in_the_way has not reported itself.
        if (!reported_in_the_way(messages, work_name_for(output), error))
            log_failure(messages, error, "ERROR! Could not create %s file.", output.c_str());
        return step_failed;
    }
    // This counts records, while the fuzzy and stale figures count entries.
    log_note(messages, "Records translated: %d", static_cast<int>(translated.size()));
    log_note(messages, "Records kept untranslated: %d", kept);
    log_note(messages, "Fuzzy entries: %d", fuzzy);
    log_note(messages, "Stale entries: %d", stale);
    log_note(messages, "Wrote %s.", output.c_str());
    return step_result::done();
}

}  // namespace kaldero
