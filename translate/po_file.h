// PO files, the translators' exchange format: entries of a context, an original text and its
// translation, with comments for the translator. Written for any PO tool to read, read as any
// PO tool may write them (comments, flags, strings continued over lines, C escapes, obsolete
// and plural entries, CR LF line ends).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldero {

struct po_entry {
    int line = 0;                          // the line of its first keyword, from 1
    std::vector<std::string> extracted;    // "#." comments
    std::vector<std::string> references;   // "#:" places, one each
    std::vector<std::string> flags;        // "#," flags, one each
    std::optional<std::string> context;    // msgctxt
    std::string original;                  // msgid
    std::optional<std::string> plural;     // msgid_plural
    std::string translation;               // msgstr, or msgstr[0] of a plural entry
    bool obsolete = false;                 // "#~" entry
    bool has_flag(std::string_view flag) const;
    bool is_header() const { return !context && original.empty() && !obsolete; }
};

// A string as a PO file quotes it: backslash and double quote escaped, nothing else.
std::string po_quoted(std::string_view text);
// One entry as the writer lays it out, comments first, ended by a blank line.
std::string po_entry_text(const po_entry& entry);

struct po_parse_result {
    std::vector<po_entry> entries;  // in file order, the header entry included
    int error_line = 0;             // 0: read whole
    std::string error;              // why the file cannot be read
};
po_parse_result parse_po(std::string_view text);

// The value of a header field ("charset" is read from Content-Type); empty when absent.
std::string po_header_field(const po_entry& header, std::string_view field);
std::string po_header_charset(const po_entry& header);

}  // namespace kaldero
