// Text files as DOS text mode sees them.
//
// Reading: CR LF reads as one LF, a lone LF is a line end too, a byte 0x1A ends the text, and
// every other byte (NUL included) is data. Line limits count characters after this translation.
// The bytes from a 0x1A on can be read afterwards as they are, so that a file rewritten from
// its text keeps them.
// Writing: every '\n' of the text is written as the writer's line end.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/files.h"

namespace kaldero {

enum class line_end { crlf, lf };

class text_reader {
public:
    static std::unique_ptr<text_reader> open(platform::disk& on, std::string_view dos_path);

    // Like fgets with a buffer of max_chars + 1: reads at most max_chars characters, stopping
    // after a '\n', which is kept. False at the end of the file (or at a read error) with
    // nothing read.
    bool read_line(std::string& line, std::size_t max_chars);
    // read_line's next piece put behind `text` instead of into a string of its own: a file
    // read whole costs no copy of each line. False when there was no piece.
    bool append_line(std::string& text, std::size_t max_chars);
    // read_line's next piece passed over; only its length (at least 1) comes back, 0 when there
    // was no piece.
    std::size_t skip_line(std::size_t max_chars);
    // The next line whole, however long, without its line end. False at the end of the file
    // (or at a read error) with nothing read.
    bool read_whole_line(std::string& line);
    // The line end of the file's first line, once that line has been read: crlf or lf, and crlf
    // when no line end has been seen.
    line_end first_line_end() const { return first_line_end_; }
    // Once the text has been read to its end: the bytes from the 0x1A that ended it to the end
    // of the file, untranslated, a piece at a time. False when there are no more (none at all
    // when no 0x1A ended the text), or when a read failed.
    bool read_after_text(std::string& bytes);
    // True when a read failed (as opposed to reaching the end).
    bool failed() const { return failed_; }
    // The errno of the first read that failed, 0 when none did.
    int error() const { return error_; }
    // The identity of the file as it was opened (see files.h).
    std::optional<platform::file_identity> identity() { return file_ ? file_->identity() : std::nullopt; }
    std::optional<platform::file_version> version() { return file_ ? file_->version() : std::nullopt; }
    // The file had no write permission for anyone when it was opened.
    bool read_only() const { return file_ && file_->read_only(); }
    std::optional<bool> named_by_link() const { return file_ ? file_->named_by_link() : std::nullopt; }
    bool close();

private:
    explicit text_reader(std::unique_ptr<platform::file> f) : file_(std::move(f)) {}
    bool fill();
    void note_failure() {
        if (!failed_) error_ = errno;
        failed_ = true;
    }
    template <class Piece>
    void take_piece(Piece& piece, std::size_t max_chars);
    // The first line end read is the file's.
    void note_line_end(line_end end) {
        if (first_line_done_) return;
        first_line_done_ = true;
        first_line_end_ = end;
    }

    std::unique_ptr<platform::file> file_;
    // Raw storage, so that making room for a chunk does not first fill it with zeros.
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
    int error_ = 0;
    // Where the 0x1A stands in the buffer, and where the bytes read behind it end there.
    std::size_t ctrl_z_at_ = 0;
    std::size_t raw_size_ = 0;
    bool stopped_at_ctrl_z_ = false;
    bool first_line_done_ = false;
    line_end first_line_end_ = line_end::crlf;
};

// The whole text of the file as text_reader's lines give it (CR LF as LF, nothing from a 0x1A
// on); nothing when it cannot be opened or read to its end.
std::optional<std::string> read_whole_text(platform::disk& on, std::string_view dos_path);

// For a look ahead at a text another thread reads later: the text of the regular file at the
// host path as text_reader's lines give it (CR LF as LF, nothing from a 0x1A on), read at once,
// by the disk's read_ahead (no preview copies, no screen), never waiting on a FIFO.
// Nothing when it is no regular file, cannot be read, or is longer than limit bytes. Safe from
// any thread.
std::optional<std::string> read_text_ahead(platform::disk& on, const std::string& host_path, std::size_t limit);

// read_whole_text of several files at once: the disk is asked where each is to be read
// (disk::host_path_to_read), here in their order on the calling thread; the reads are shared
// out among helper threads (read_text_ahead). Element i is nothing when file i could not
// be opened or read, or is longer than limit bytes. From one thread at a time.
std::vector<std::optional<std::string>> read_whole_texts(platform::disk& on, const std::vector<std::string>& dos_paths,
                                                         std::size_t limit);
// The same reads, each text handed to `take` (with its index) on the thread that read it
// instead of being kept, nothing for a file not read; once a `take` returns false, the files
// not yet read are left unread. `take` is called from several threads at once.
void read_whole_texts_with(platform::disk& on, const std::vector<std::string>& dos_paths, std::size_t limit,
                           const std::function<bool(std::size_t, std::optional<std::string>&)>& take);

class text_writer {
public:
    // mode is open_mode::create or open_mode::append.
    static std::unique_ptr<text_writer> open(platform::disk& on, std::string_view dos_path, platform::open_mode mode,
                                             line_end eol = line_end::crlf);

    // Writes the text with each '\n' turned into the line end; false when anything failed.
    bool write(std::string_view text);
    // Writes the bytes as they are.
    bool write_bytes(std::string_view bytes);
    // Writes buffered bytes to the file, then (sync) to the disk.
    bool flush(bool sync = false);
    // Writes buffered bytes to the file and gives the buffer's memory back, for a writer that
    // stays open with nothing more to write.
    bool release_buffer();
    bool close();
    bool failed() const { return failed_; }
    // The errno of the first operation that failed, 0 when none did.
    int error() const { return error_; }
    // The bytes written to the writer and not yet to the file.
    std::size_t buffered() const { return buffer_.size(); }
    // The file written to, for what only the file can do; nothing once closed.
    platform::file* handle() { return file_.get(); }
    ~text_writer();

private:
    text_writer(std::unique_ptr<platform::file> f, line_end eol) : file_(std::move(f)), eol_(eol) {}
    void note_failure(int error_number) {
        if (!failed_) error_ = error_number;
        failed_ = true;
    }

    std::unique_ptr<platform::file> file_;
    line_end eol_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

// The one writer whose buffered bytes still go to its file when the process ends through
// std::terminate (write_out_at_terminate, called by the terminate handler): the last one named
// by this thread; nullptr names none. A writer destroyed is forgotten.
void keep_for_terminate(text_writer* writer);
// The bytes of that writer written to its file, when called on the thread that named it.
void write_out_at_terminate();

}  // namespace kaldero
