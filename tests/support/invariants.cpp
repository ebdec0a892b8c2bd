/*
 * Judges a tree of files after a run, finished or killed, against a snapshot taken before it. The
 * snapshot maps relative names to bytes and permission bits, and notes the state of link targets
 * outside the tree. The check takes a second snapshot, reads the string file's records from it,
 * and uses them to prove that a changed source differs only by literals moved into records.
 * Backups, link targets, the database and the older records are compared next. Broken rules are
 * gathered as texts rather than stopping at the first, so an empty result means that the tree
 * passed.
 */
#include "tests/support/invariants.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/support/host.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

namespace fs = std::filesystem;

namespace {

// What a path outside the tree holds now: its bytes, or nothing when it is not there.
std::optional<std::string> outside_state(const fs::path& target) {
    std::error_code ec;
    // Asks about the name itself without following it, so a link that leads nowhere still counts
    // as there.
    if (!fs::exists(fs::symlink_status(target, ec))) return std::nullopt;
    return fs::is_regular_file(target, ec) ? read_file(target) : std::string("(not a regular file)");
}

}  // namespace

tree_snapshot take_snapshot(const fs::path& root) {
    tree_snapshot snap;
    // The root is resolved as the link targets are; otherwise a root reached through a link would
    // make inside targets look outside.
    const fs::path whole_root = fs::weakly_canonical(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_symlink()) {
            // A relative link is read from its own directory; an absolute one replaces the left
            // side of the join.
            const fs::path target = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()));
            const std::string inside = target.lexically_relative(whole_root).generic_string();
            if (inside.rfind("..", 0) == 0) snap.outside_targets[target.string()] = outside_state(target);
        }
        // This test follows links, so a link to a regular file is also recorded under its own
        // name, with its target's bytes and bits.
        if (!it->is_regular_file()) continue;
        std::string rel = it->path().lexically_relative(root).generic_string();
        snap.files[rel] = read_file(it->path());
        snap.modes[rel] = permission_bits(it->path());
    }
    return snap;
}

// Two 0xFF bytes mark a header whose third byte is the record length: FF FF 51 gives 81. Without
// the mark the length is 161. A marked file cut off before its third byte gives 0, which callers
// must take as having no records.
int string_file_record_length(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return bytes.size() >= 3 ? static_cast<unsigned char>(bytes[2]) : 0;
    return 161;
}

std::set<std::string> changed_between(const tree_snapshot& before, const tree_snapshot& after) {
    std::set<std::string> names;
    // Both directions are needed: the first pass finds changed and removed names, the second adds
    // the new ones. The set keeps a name found twice once.
    for (const auto* side : {&before, &after})
        for (const auto& [name, bytes] : side->files) {
            const auto& other = side == &before ? after.files : before.files;
            const auto found = other.find(name);
            if (found == other.end() || found->second != bytes) names.insert(name);
        }
    return names;
}

std::vector<std::string> string_file_records(const std::string& bytes) {
    std::vector<std::string> records;
    int length = string_file_record_length(bytes);
    if (length <= 0) return records;
    // Records start at byte 0 in a file without the mark and after the 3 header bytes in one with
    // it, even when the header itself says 161.
    std::size_t header = length == 161 && !(bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xff') ? 0 : 3;
    // A partial record at the end is left out: 400 bytes without a header hold records at 0 and
    // 161, and the rest is too short for a third.
    for (std::size_t at = header; at + length <= bytes.size(); at += length) {
        std::string record = bytes.substr(at, length);
        auto nul = record.find('\0');
        // The text ends at its first NUL; a record filled to its last byte is taken whole. Record
        // number 1 is at index 0.
        records.push_back(nul == std::string::npos ? record : record.substr(0, nul));
    }
    return records;
}

namespace {

// The text up to a 0x1A, as DOS text mode reads it; the program rewrites only that much.
std::string text_part(const std::string& bytes) {
    auto z = bytes.find('\x1a');
    return z == std::string::npos ? bytes : bytes.substr(0, z);
}

// The bytes from a 0x1A on, which every rewrite keeps as they are.
std::string after_text(const std::string& bytes) {
    auto z = bytes.find('\x1a');
    return z == std::string::npos ? std::string() : bytes.substr(z);
}

// Only a first line that is nothing but one comment naming the program may be dropped.
bool is_old_header(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    line.erase(0, std::min(line.size(), line.find_first_not_of(" \t")));
    if (line.size() < 4 || line.compare(0, 2, "/*") != 0) return false;
    const auto close = line.find("*/", 2);
    return close == line.size() - 2 && line.find("KALDERO") != std::string::npos;
}

std::string normalise_line_ends(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped, so a lone CR still counts as a difference.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// True when `converted` is `original` with some whole literals replaced by calls naming records
// that hold their texts.
bool line_is_conversion(const std::string& original, const std::string& converted,
                        const std::vector<std::string>& records, int record_length, int number,
                        std::string& why) {
    const std::string call = "get_stringx(" + std::to_string(number) + ",";
    // i walks the original and k the converted line. With number 2, puts("Hi"); against
    // puts(get_stringx(2,5)); agrees up to index 5 in both; the call is then checked against
    // record 5, and the walk goes on at i = 9 and k = 21, where both have the closing parenthesis.
    std::size_t i = 0, k = 0;
    while (i < original.size() || k < converted.size()) {
        if (i < original.size() && k < converted.size() && original[i] == converted[k]) {
            ++i;
            ++k;
            continue;
        }
        // The first difference must be an opening quote on one side and a call with this string
        // file's number on the other. A literal left as it was never gets here, as its characters
        // match.
        if (i >= original.size() || original[i] != '"' || converted.compare(k, call.size(), call) != 0) {
            why = "differs beyond a literal at column " + std::to_string(k + 1);
            return false;
        }
        auto close = original.find('"', i + 1);
        if (close == std::string::npos) {
            why = "unclosed literal replaced";
            return false;
        }
        std::size_t digits = k + call.size();
        std::size_t end = digits;
        while (end < converted.size() && std::isdigit(static_cast<unsigned char>(converted[end]))) ++end;
        // At least one digit and then the closing parenthesis are required, with no blanks
        // between.
        if (end == digits || end >= converted.size() || converted[end] != ')') {
            why = "malformed call";
            return false;
        }
        int m = std::stoi(converted.substr(digits, end - digits));
        std::string text = original.substr(i + 1, close - i - 1);
        // A record keeps its last byte for the NUL, so a longer literal is compared by what fits:
        // 160 characters for a length of 161.
        if (static_cast<int>(text.size()) > record_length - 1) text.resize(record_length - 1);
        // Record numbers count from 1, so the range is checked before m - 1 is used as an index.
        if (m < 1 || m > static_cast<int>(records.size()) || records[m - 1] != text) {
            why = "get_stringx(" + std::to_string(number) + "," + std::to_string(m) +
                  ") does not hold \"" + text + "\"";
            return false;
        }
        // Both sides step past what was matched, so several literals on one line are each checked.
        i = close + 1;
        k = end + 1;
    }
    return true;
}

bool is_conversion(const std::string& before, const std::string& after,
                   const std::vector<std::string>& records, int record_length, int number,
                   std::string& why) {
    // Checked apart from the lines, and byte for byte, since line ends are evened out only in the
    // text before the 0x1A.
    if (after_text(before) != after_text(after)) {
        why = "the bytes from the 0x1A on changed";
        return false;
    }
    auto old_lines = lines_with_ends(normalise_line_ends(text_part(before)));
    auto new_lines = lines_with_ends(normalise_line_ends(text_part(after)));
    // A changed source must begin with the program's header, so a file cut to nothing is refused
    // here too.
    if (new_lines.empty() || new_lines[0].rfind("/*** Compiled by KALDERO v", 0) != 0) {
        why = "no header line";
        return false;
    }
    std::size_t first = 1;
    if (!old_lines.empty() && is_old_header(old_lines[0])) {
        // A source converted before already has a header, which the new one replaces; leaving it
        // in would put the line counts one apart.
        old_lines.erase(old_lines.begin());
    }
    if (new_lines.size() - first != old_lines.size()) {
        why = "line count changed";
        return false;
    }
    for (std::size_t n = 0; n < old_lines.size(); ++n) {
        if (!line_is_conversion(old_lines[n], new_lines[n + first], records, record_length, number,
                                why)) {
            // Counts from the first line after any dropped header, so the number can be one lower
            // than in the old file.
            why = "line " + std::to_string(n + 1) + ": " + why;
            return false;
        }
    }
    return true;
}

std::string upper_extension(const std::string& rel) {
    std::string ext = fs::path(rel).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// The sources a run may convert: C files and headers of the source directory.
bool is_source_file(const std::string& rel, const std::string& dir) {
    // The directory must match exactly: sources in directories below it are not counted.
    if (fs::path(rel).parent_path().string() != dir) return false;
    const std::string ext = upper_extension(rel);
    return ext == ".C" || ext == ".H";
}

// A C file's backup takes the place of its ".C"; any other source keeps its whole name.
std::string backup_name(const std::string& rel) {
    // MAIN.C gives MAIN.ORG, while DEFS.H gives DEFS.H.ORG, so a source and a header of the same
    // stem do not share a backup.
    return upper_extension(rel) == ".C" ? rel.substr(0, rel.size() - 2) + ".ORG" : rel + ".ORG";
}

// "NAME.ORG.lnk<digits>": the temporary second name of a backup.
bool is_link_temporary(const std::string& rel) {
    const std::size_t mark = rel.rfind(".lnk");
    return mark != std::string::npos && mark + 4 < rel.size() &&
           rel.find_first_not_of("0123456789", mark + 4) == std::string::npos;
}

// A whole database ends exactly with the end mark, with nothing after it, so a write cut short
// shows by its absence. The mark alone, with no entries, is complete.
bool complete_database(const std::string& text) {
    const std::string end = "0/0/0 0:0:0 ?END?";
    if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    std::istringstream in(text.substr(0, text.size() - end.size()));
    std::string line;
    while (std::getline(in, line)) {
        unsigned a, b, c, d, e, f;
        char name[4096];
        // getline removes only the LF, so the CR of a CR LF line end must still be there.
        if (line.empty() || line.back() != '\r') return false;
        // All seven fields must be read: three numbers of a date, three of a time, and a name. The
        // width of 4095 leaves room for the NUL in name.
        if (std::sscanf(line.c_str(), "%u/%u/%u %u:%u:%u %4095s", &a, &b, &c, &d, &e, &f, name) != 7)
            return false;
    }
    return true;
}

}  // namespace

// Rules that hold at whatever point the run stopped are checked without condition; only the one on
// temporary names depends on run_completed. The before snapshot must come from the same root, as
// files are matched by relative name.
std::vector<std::string> check_invariants(const tree_snapshot& before, const fs::path& root,
                                          const invariant_options& options) {
    std::vector<std::string> broken;
    tree_snapshot after = take_snapshot(root);

    std::string strfile_now;
    // A missing string file reads as empty and so has no records; any literal replaced by a call
    // is then reported.
    if (auto it = after.files.find(options.strfile); it != after.files.end()) strfile_now = it->second;
    auto records = string_file_records(strfile_now);
    int record_length = string_file_record_length(strfile_now);

    for (const auto& [rel, old_bytes] : before.files) {
        if (!is_source_file(rel, options.source_dir)) continue;
        auto now = after.files.find(rel);
        if (now == after.files.end()) {
            broken.push_back(rel + ": missing");
            continue;
        }
        if (after.modes[rel] != before.modes.at(rel)) broken.push_back(rel + ": permission bits changed");
        // An untouched source is a good outcome, as a run may stop before reaching it, and it
        // needs no backup.
        if (now->second == old_bytes) continue;
        // A source that is a link is converted where its file is, and backed up beside it.
        std::string org = backup_name(rel);
        // The link's target is put back into a name relative to the resolved root, since that is
        // how the snapshot knows the backup beside it.
        if (const fs::path p = root / rel; fs::is_symlink(p))
            org = backup_name(fs::weakly_canonical(p.parent_path() / fs::read_symlink(p))
                                  .lexically_relative(fs::weakly_canonical(root))
                                  .generic_string());
        // The backup keeps the case the program spells it in; find it ignoring case.
        const std::string* backup = nullptr;
        for (const auto& [name, bytes] : after.files) {
            if (name.size() == org.size() &&
                std::equal(name.begin(), name.end(), org.begin(), [](char x, char y) {
                    return std::toupper(static_cast<unsigned char>(x)) ==
                           std::toupper(static_cast<unsigned char>(y));
                }))
                backup = &bytes;
        }
        // The backup must hold the exact bytes from before the run; one with other contents counts
        // as none.
        if (backup == nullptr || *backup != old_bytes) broken.push_back(rel + ": changed without a true .ORG backup");
        // The records come from the string file as it is now, so a source converted before its
        // texts were stored is caught.
        std::string why;
        if (!is_conversion(old_bytes, now->second, records, record_length, options.strfile_number, why))
            broken.push_back(rel + ": not a complete conversion: " + why);
    }

    // Nothing outside the tree is ever written, created or removed through a link in it.
    for (const auto& [target, was] : before.outside_targets)
        if (outside_state(target) != was) broken.push_back(target + ": changed through a link in the tree");

    // A run that ran to its end leaves no temporary name, whatever a killed run left before it.
    if (options.run_completed)
        for (const auto& [rel, bytes] : after.files)
            if (is_link_temporary(rel)) broken.push_back(rel + ": left behind by a completed run");

    auto old_db = before.files.find("CFILES.DAT");
    auto new_db = after.files.find("CFILES.DAT");
    if (new_db != after.files.end()) {
        // Two states pass: the old bytes unchanged, or a complete new database. Where there was
        // none before, only the second can.
        bool same = old_db != before.files.end() && old_db->second == new_db->second;
        if (!same && !complete_database(new_db->second)) broken.push_back("CFILES.DAT: neither old nor complete");
    } else if (old_db != before.files.end()) {
        broken.push_back("CFILES.DAT: removed");
    }

    if (auto old_str = before.files.find(options.strfile_before_path); old_str != before.files.end()) {
        auto old_records = string_file_records(old_str->second);
        auto keeps_records = [&](const std::string& name, const std::vector<std::string>& now) {
            for (std::size_t m = 0; m < old_records.size(); ++m) {
                // An empty record is free to be filled, but one with text may be named by calls in
                // converted sources and must keep its number and text. Added records at the end
                // pass.
                if (old_records[m].empty()) continue;
                if (m >= now.size() || now[m] != old_records[m])
                    broken.push_back(name + ": record " + std::to_string(m + 1) + " changed");
            }
        };
        // The count tells an empty string file from a missing one: an empty one is compared and
        // loses its old records, a missing one goes to the next branch.
        if (!strfile_now.empty() || after.files.count(options.strfile)) {
            // The old records come from the file at strfile_before_path, so a copy at another path
            // is held to the same texts and numbers.
            keeps_records(options.strfile, records);
        } else if (options.strfile_before_path == options.strfile) {
            // A missing string file is reported here only if it was there under this name before;
            // a copy not yet made is no loss.
            broken.push_back(options.strfile + ": removed");
        }
        // The string file it was fetched from (the live one) is the BBS's own: never touched.
        if (options.strfile_before_path != options.strfile) {
            auto source_now = after.files.find(options.strfile_before_path);
            if (source_now == after.files.end()) {
                broken.push_back(options.strfile_before_path + ": removed");
            } else {
                keeps_records(options.strfile_before_path, string_file_records(source_now->second));
            }
        }
    }
    return broken;
}

}  // namespace kaldero::testing
