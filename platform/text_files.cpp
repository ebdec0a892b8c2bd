/*
 * Reads and writes text files line by line through a buffer, with DOS line ends. The reader's
 * fill() brings in chunks that read_line() scans, turning CR LF into a single newline; the
 * writer's write() does the reverse and leaves the output to flush(). Writer failures stick, so a
 * failed write may first show in a later write, flush or close.
 */
#include "platform/text_files.h"

namespace kaldero::platform {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr char ctrl_z = 0x1A;

}  // namespace

std::unique_ptr<text_reader> text_reader::open(std::string_view dos_path) {
    auto f = file::open(dos_path, open_mode::read);
    if (!f) return nullptr;
    return std::unique_ptr<text_reader>(new text_reader(std::move(f)));
}

// Appends the next chunk after the unread bytes; false when nothing more can come.
bool text_reader::fill() {
    if (at_end_ || !file_) return false;
    // Unread bytes move to the front. A CR at the end of a chunk thus stays at position_, now 0,
    // while read_line looks for its LF in the next chunk.
    buffer_.erase(0, position_);
    position_ = 0;
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk_size);
    long n = file_->read(buffer_.data() + old_size, chunk_size);
    if (n <= 0) {
        buffer_.resize(old_size);
        at_end_ = true;
        if (n < 0) failed_ = true;
        return false;
    }
    buffer_.resize(old_size + static_cast<std::size_t>(n));
    // Ctrl-Z is the end of a DOS text file; what follows it is never seen.
    std::size_t z = buffer_.find(ctrl_z, old_size);
    if (z != std::string::npos) {
        buffer_.resize(z);
        at_end_ = true;
        // A Ctrl-Z as the first new byte means that nothing was added.
        return z > old_size;
    }
    return true;
}

// A line longer than max_chars comes in pieces, and only the last piece ends in a newline; CR LF
// counts as one character. False means that no character was read.
bool text_reader::read_line(std::string& line, std::size_t max_chars) {
    line.clear();
    while (line.size() < max_chars) {
        if (position_ >= buffer_.size() && !fill()) break;
        char c = buffer_[position_];
        if (c == '\r') {
            if (position_ + 1 >= buffer_.size()) fill();
            if (position_ + 1 < buffer_.size() && buffer_[position_ + 1] == '\n') {
                position_ += 2;
                line += '\n';
                if (!first_line_done_) {
                    first_line_done_ = true;
                    first_line_end_ = line_end::crlf;
                }
                break;
            }
            // A CR not followed by LF is ordinary data in DOS text mode.
            ++position_;
            line += '\r';
            continue;
        }
        ++position_;
        line += c;
        if (c == '\n') {
            if (!first_line_done_) {
                first_line_done_ = true;
                first_line_end_ = line_end::lf;
            }
            break;
        }
    }
    return !line.empty();
}

bool text_reader::close() {
    if (!file_) return true;
    bool ok = file_->close();
    file_.reset();
    return ok;
}

std::unique_ptr<text_writer> text_writer::open(std::string_view dos_path, open_mode mode,
                                               line_end eol) {
    auto f = file::open(dos_path, mode);
    if (!f) return nullptr;
    return std::unique_ptr<text_writer>(new text_writer(std::move(f), eol));
}

bool text_writer::write(std::string_view text) {
    if (!file_) failed_ = true;
    if (failed_) return false;
    for (char c : text) {
        if (c == '\n' && eol_ == line_end::crlf) buffer_ += '\r';
        buffer_ += c;
    }
    if (buffer_.size() >= chunk_size) flush(false);
    return !failed_;
}

bool text_writer::flush(bool sync) {
    if (!file_) {
        failed_ = true;
        return false;
    }
    if (!buffer_.empty()) {
        if (!failed_ && !file_->write(buffer_)) failed_ = true;
        // Cleared even after a failure, so text that cannot be written does not pile up.
        buffer_.clear();
    }
    if (sync && !failed_ && !file_->flush()) failed_ = true;
    return !failed_;
}

bool text_writer::close() {
    // Closing again reports the same outcome as the first time.
    if (!file_) return !failed_;
    flush(false);
    if (!file_->close()) failed_ = true;
    file_.reset();
    return !failed_;
}

// The outcome of this close is lost; a caller who needs it must call close() first.
text_writer::~text_writer() {
    if (file_) close();
}

}  // namespace kaldero::platform
