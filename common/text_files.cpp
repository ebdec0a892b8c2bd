#include "common/text_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/disk.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace kaldero {

using platform::disk;
using platform::file;
using platform::open_mode;

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr char ctrl_z = 0x1A;

}  // namespace

std::unique_ptr<text_reader> text_reader::open(disk& on, std::string_view dos_path) {
    auto f = on.open(dos_path, open_mode::read);
    if (!f) return nullptr;
    return std::unique_ptr<text_reader>(new text_reader(std::move(f)));
}

// Appends the next chunk after the unread bytes; false when nothing more can come.
bool text_reader::fill() {
    if (at_end_ || !file_) return false;
    const std::size_t old_size = size_ - position_;
    if (old_size + chunk_size > capacity_) {
        const std::size_t capacity = old_size + chunk_size;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (old_size > 0) std::memcpy(bigger.get(), buffer_.get() + position_, old_size);
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    } else if (position_ > 0 && old_size > 0) {
        std::memmove(buffer_.get(), buffer_.get() + position_, old_size);
    }
    position_ = 0;
    size_ = old_size;
    long n = file_->read(buffer_.get() + old_size, chunk_size);
    if (n <= 0) {
        at_end_ = true;
        if (n < 0) note_failure();
        return false;
    }
    size_ = old_size + static_cast<std::size_t>(n);
    // Ctrl-Z is the end of a DOS text; what follows it is no line, and stays in the buffer
    // for read_after_text.
    const void* z = std::memchr(buffer_.get() + old_size, ctrl_z, static_cast<std::size_t>(n));
    if (z != nullptr) {
        raw_size_ = size_;
        size_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.get());
        ctrl_z_at_ = size_;
        stopped_at_ctrl_z_ = true;
        at_end_ = true;
        return size_ > old_size;
    }
    return true;
}

bool text_reader::read_whole_line(std::string& line) {
    // Only a size for each read; pieces are joined up to the line end.
    constexpr std::size_t piece_size = 4096;
    line.clear();
    std::string piece;
    bool got_any = false;
    while (read_line(piece, piece_size)) {
        got_any = true;
        line += piece;
        if (line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return got_any;
}

namespace {

// Where read_line's pieces go: behind the bytes a string held before the piece ...
struct appended_piece {
    std::string& text;
    const std::size_t start;
    std::size_t size() const { return text.size() - start; }
    // Room for the line end too, so that the piece costs one allocation.
    void add(const char* bytes, std::size_t n) {
        text.reserve(text.size() + n + 1);
        text.append(bytes, n);
    }
    void add(char c) { text += c; }
};

// ... or nowhere: only counted.
struct skipped_piece {
    std::size_t length = 0;
    std::size_t size() const { return length; }
    void add(const char*, std::size_t n) { length += n; }
    void add(char) { ++length; }
};

}  // namespace

template <class Piece>
void text_reader::take_piece(Piece& piece, std::size_t max_chars) {
    while (piece.size() < max_chars) {
        if (position_ >= size_ && !fill()) break;
        const char* data = buffer_.get();
        // One look for the line end: a CR is data unless a LF follows it, so only the CR in
        // front of the LF, or one that ends the piece (its LF may follow beyond), needs a look.
        const std::size_t end = std::min(size_, position_ + (max_chars - piece.size()));
        const char* from = data + position_;
        if (const void* found = std::memchr(from, '\n', end - position_)) {
            const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            const bool crlf = lf > position_ && data[lf - 1] == '\r';
            const std::size_t text_end = crlf ? lf - 1 : lf;
            piece.add(from, text_end - position_);
            piece.add('\n');
            position_ = lf + 1;
            note_line_end(crlf ? line_end::crlf : line_end::lf);
            break;
        }
        const std::size_t text_end = data[end - 1] == '\r' ? end - 1 : end;
        if (text_end > position_) {
            piece.add(from, text_end - position_);
            position_ = text_end;
            continue;
        }
        // A CR at the end of the piece: with the LF behind it, it is the line end.
        if (position_ + 1 >= size_) fill();
        data = buffer_.get();
        if (position_ + 1 < size_ && data[position_ + 1] == '\n') {
            position_ += 2;
            piece.add('\n');
            note_line_end(line_end::crlf);
            break;
        }
        // A CR not followed by LF is ordinary data in DOS text mode.
        ++position_;
        piece.add('\r');
    }
}

bool text_reader::read_line(std::string& line, std::size_t max_chars) {
    line.clear();
    return append_line(line, max_chars);
}

bool text_reader::append_line(std::string& text, std::size_t max_chars) {
    appended_piece piece{text, text.size()};
    take_piece(piece, max_chars);
    return piece.size() != 0;
}

std::size_t text_reader::skip_line(std::size_t max_chars) {
    skipped_piece piece;
    take_piece(piece, max_chars);
    return piece.size();
}

bool text_reader::read_after_text(std::string& bytes) {
    bytes.clear();
    if (!stopped_at_ctrl_z_ || failed_ || !file_) return false;
    if (ctrl_z_at_ < raw_size_) {
        // Once the text has ended the buffer is never moved again: the bytes are where they were.
        bytes.assign(buffer_.get() + ctrl_z_at_, raw_size_ - ctrl_z_at_);
        ctrl_z_at_ = raw_size_;
        return true;
    }
    bytes.resize(chunk_size);
    const long n = file_->read(bytes.data(), chunk_size);
    if (n < 0) note_failure();
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0;
}

bool text_reader::close() {
    if (!file_) return true;
    bool ok = file_->close();
    file_.reset();
    return ok;
}

std::unique_ptr<text_writer> text_writer::open(disk& on, std::string_view dos_path, open_mode mode,
                                               line_end eol) {
    auto f = on.open(dos_path, mode);
    if (!f) return nullptr;
    return std::unique_ptr<text_writer>(new text_writer(std::move(f), eol));
}

bool text_writer::write(std::string_view text) {
    if (!file_) note_failure(EBADF);
    if (failed_) return false;
    if (eol_ == line_end::lf) {
        buffer_ += text;
    } else {
        for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;
             text.remove_prefix(lf + 1)) {
            buffer_.append(text.data(), lf);
            buffer_ += "\r\n";
        }
        buffer_ += text;
    }
    if (buffer_.size() >= chunk_size) flush(false);
    return !failed_;
}

bool text_writer::write_bytes(std::string_view bytes) {
    if (!file_) note_failure(EBADF);
    if (failed_) return false;
    buffer_ += bytes;
    if (buffer_.size() >= chunk_size) flush(false);
    return !failed_;
}

bool text_writer::flush(bool sync) {
    if (!file_) {
        note_failure(EBADF);
        return false;
    }
    if (!buffer_.empty()) {
        if (!failed_ && !file_->write(buffer_)) note_failure(errno);
        buffer_.clear();
    }
    if (sync && !failed_ && !file_->flush()) note_failure(errno);
    return !failed_;
}

bool text_writer::release_buffer() {
    const bool ok = flush(false);
    std::string().swap(buffer_);
    return ok;
}

bool text_writer::close() {
    if (!file_) return !failed_;
    flush(false);
    if (!file_->close()) note_failure(errno);
    file_.reset();
    return !failed_;
}

namespace {

// The writer the terminate handler writes out, and the thread that may write to it.
struct terminate_write_out {
    text_writer* writer = nullptr;
    std::thread::id owner;
};
terminate_write_out& at_terminate() {
    static terminate_write_out held;
    return held;
}

}  // namespace

text_writer::~text_writer() {
    if (at_terminate().writer == this) at_terminate().writer = nullptr;
    if (file_) close();
}

void keep_for_terminate(text_writer* writer) { at_terminate() = {writer, std::this_thread::get_id()}; }

void write_out_at_terminate() {
    // On another thread the writer may be in the middle of a write of its own.
    const terminate_write_out held = at_terminate();
    if (held.writer != nullptr && held.owner == std::this_thread::get_id()) held.writer->flush(false);
}

std::optional<std::string> read_whole_text(disk& on, std::string_view dos_path) {
    std::unique_ptr<text_reader> reader = text_reader::open(on, dos_path);
    if (!reader) return std::nullopt;
    std::string text;
    while (reader->append_line(text, 4096)) {
    }
    reader->close();
    if (reader->failed()) return std::nullopt;
    return text;
}

std::optional<std::string> read_text_ahead(disk& on, const std::string& host_path, std::size_t limit) {
    std::optional<std::string> read = on.read_ahead(host_path, limit);
    if (!read) return std::nullopt;
    std::string& bytes = *read;
    if (const std::size_t z = bytes.find(ctrl_z); z != std::string::npos) bytes.resize(z);
    // CR LF to LF in place; a CR before anything else stays.
    std::size_t out = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        bytes[out++] = bytes[i];
    }
    bytes.resize(out);
    return bytes;
}

void read_whole_texts_with(disk& on, const std::vector<std::string>& dos_paths, std::size_t limit,
                           const std::function<bool(std::size_t, std::optional<std::string>&)>& take) {
    // Looked up here: the look-ups keep what they learn of the directories for this thread.
    std::vector<std::string> hosts(dos_paths.size());
    for (std::size_t i = 0; i < dos_paths.size(); ++i) {
        hosts[i] = on.host_path_to_read(dos_paths[i]);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    platform::run_with_helpers(
        [&] {
            for (std::size_t k = next++; k < hosts.size() && !stopped; k = next++) {
                std::optional<std::string> text;
                if (!hosts[k].empty()) {
                    try {
                        text = read_text_ahead(on, hosts[k], limit);
                    } catch (...) {
                        text.reset();  // no memory for it: not read
                    }
                }
                if (!take(k, text)) stopped = true;
            }
        },
        hosts.size() > 1 ? 7 : 0);
}

std::vector<std::optional<std::string>> read_whole_texts(disk& on, const std::vector<std::string>& dos_paths,
                                                         std::size_t limit) {
    std::vector<std::optional<std::string>> texts(dos_paths.size());
    read_whole_texts_with(on, dos_paths, limit, [&](std::size_t k, std::optional<std::string>& text) {
        texts[k] = std::move(text);
        return true;
    });
    return texts;
}

}  // namespace kaldero
