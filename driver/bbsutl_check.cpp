#include "driver/bbsutl_check.h"

#include <cerrno>
#include <memory>
#include <string>

#include "common/run_settings.h"
#include "common/text_files.h"
#include "screen/failure_line.h"
#include "screen/message_log.h"

namespace kaldero {

namespace {

// BBSUTL.C is read in pieces of at most 79 characters, as it always has been, so
// a statement that straddles two pieces is not seen.
constexpr std::size_t piece_length = 79;

bool file_has_statement(text_reader& reader, const std::string& pattern,
                        const std::string& name) {
    bool found = false;
    std::string piece;
    while (reader.read_line(piece, piece_length)) {
        if (piece.find(pattern) != std::string::npos && piece.find(name) != std::string::npos) {
            found = true;
        }
    }
    return found;
}

}  // namespace

step_result check_bbsutl(message_log& messages, const RunSettings& run_settings) {
    const std::string path = run_settings.source_dir + "BBSUTL.C";
    const int number = run_settings.strfile_number;
    const char* name = run_settings.strfile_name.c_str();

    std::unique_ptr<text_reader> reader = text_reader::open(*messages.disk, path);
    if (!reader) {
        log_failure(messages, errno, "ERROR! Could not open %sBBSUTL.C file.", run_settings.source_dir.c_str());
        return step_failed;
    }
    const std::string pattern = "set_strings_fn(" + std::to_string(number) + ",";
    const bool found = file_has_statement(*reader, pattern, run_settings.strfile_name);
    reader->close();
    // A statement in the part that could not be read is not "not found".
    if (!found && reader->failed()) {
        log_failure(messages, reader->error(), "ERROR! Could not read %sBBSUTL.C file.", run_settings.source_dir.c_str());
        return step_failed;
    }
    if (found) return step_result::done();

    log_only(messages, "BBSUTL.C: set_strings_fn(%d,languagedir,\"%s\",0; not found.", number, name);
    log_message(messages, message_colour::red, message_kind::window_only,
                "The statement: set_strings_fn(%d,languagedir,\"%s\",0);", number, name);
    log_message(messages, message_colour::red, message_kind::window_only,
                "was not found in BBSUTL.C.  Add this line after the statement:");
    log_message(messages, message_colour::red, message_kind::window_only,
                "     set_strings_fn(3,languagedir,\"NO.STR\",0);");
    log_message(messages, message_colour::red, message_kind::window_only,
                "for new code.  If your code is modifed, this will differ.");
    // The lines above reach the window only; this one names the file and the way on in the log too.
    log_error(messages,
              "Read: %sBBSUTL.C. The BBS needs the string-file reader (get_stringx) and this statement; "
              "see \"What the BBS needs\" in the manual.",
              run_settings.source_dir.c_str());
    return step_failed;
}

}  // namespace kaldero
