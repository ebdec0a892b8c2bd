#include "common/text_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/failing_disk.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

using testing::scoped_cwd;
using testing::temp_tree;

class text_files_test : public ::testing::Test {
protected:
    text_files_test() : cwd_(tree_.root()) {}

    // How the pieces are taken: each into a string of its own, all behind one text, or only
    // counted (a piece then comes back as that many '?').
    enum class taken { each, appended, skipped };

    std::vector<std::string> read_lines(std::string_view bytes, std::size_t max,
                                        line_end* first = nullptr, taken how = taken::each) {
        tree_.write("IN.TXT", bytes);
        auto reader = text_reader::open(disk_, "IN.TXT");
        EXPECT_TRUE(reader);
        std::vector<std::string> lines;
        if (!reader) return lines;
        std::string line;
        std::string text = "before";
        for (;;) {
            const std::size_t start = text.size();
            if (how == taken::each && reader->read_line(line, max)) {
                lines.push_back(line);
            } else if (how == taken::appended && reader->append_line(text, max)) {
                lines.push_back(text.substr(start));
            } else if (const std::size_t n = how == taken::skipped ? reader->skip_line(max) : 0; n != 0) {
                lines.emplace_back(n, '?');
            } else {
                break;
            }
        }
        EXPECT_FALSE(reader->failed());
        EXPECT_FALSE(reader->read_line(line, max));  // stays at the end
        if (first) *first = reader->first_line_end();
        EXPECT_TRUE(reader->close());
        return lines;
    }

    temp_tree tree_;
    scoped_cwd cwd_;
    // The disk the texts are read and written on: the host's, through the double.
    testing::failing_disk disk_;
};

using lines = std::vector<std::string>;

TEST_F(text_files_test, reads_like_dos_text_mode) {
    struct case_ {
        const char* name;
        std::string bytes;
        std::size_t max;
        lines expected;
        line_end first;
    };
    const case_ cases[] = {
        {"crlf", "a\r\nb\r\n", 80, {"a\n", "b\n"}, line_end::crlf},
        {"lf", "a\nb\r\n", 80, {"a\n", "b\n"}, line_end::lf},
        {"lone cr is data", "a\rb\r\n\r", 80, {"a\rb\n", "\r"}, line_end::crlf},
        {"cr cr lf", "a\r\r\n", 80, {"a\r\n"}, line_end::crlf},
        {"ctrl-z ends the file", "ab\r\ncd\x1A" "ef\r\n", 80, {"ab\n", "cd"}, line_end::crlf},
        {"ctrl-z after cr", "a\r\x1A\n", 80, {"a\r"}, line_end::crlf},
        {"nul is data", std::string("a\0b\n", 4), 80, {std::string("a\0b\n", 4)}, line_end::lf},
        {"last line without end", "a\r\nb", 80, {"a\n", "b"}, line_end::crlf},
        {"no line end at all", "abc", 80, {"abc"}, line_end::crlf},
        {"empty file", "", 80, {}, line_end::crlf},
        {"limit splits lines", "abcdefg\n", 3, {"abc", "def", "g\n"}, line_end::lf},
        {"limit counts lf not cr lf", "abc\r\n", 4, {"abc\n"}, line_end::crlf},
        {"cr lf at the limit", "abc\r\nd", 3, {"abc", "\n", "d"}, line_end::crlf},
        {"first line end is the first seen", "abcd\nx\r\n", 2, {"ab", "cd", "\n", "x\n"},
         line_end::lf},
    };
    for (const auto& c : cases) {
        line_end first = c.first == line_end::crlf ? line_end::lf : line_end::crlf;
        EXPECT_EQ(read_lines(c.bytes, c.max, &first), c.expected) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        // A look ahead gets the same text in one piece.
        std::string whole;
        for (const std::string& line : c.expected) whole += line;
        EXPECT_EQ(read_text_ahead(platform::host_disk(), tree_.path("IN.TXT").string(), 1000), whole) << c.name;
    }
}

// Random texts of letters, CRs and LFs (lone, doubled, CR LF), some long enough to cross the
// buffer's refills, read with random limits: the pieces are the text with CR LF as LF, cut
// behind each LF and after `max` characters, and the first line end is that of the first LF.
TEST_F(text_files_test, pieces_are_the_translated_text_cut_at_line_ends_and_limits) {
    std::mt19937 rng(7);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        const int size = round % 10 == 0 ? pick(60000, 140000) : pick(0, 300);
        while (static_cast<int>(bytes.size()) < size) {
            const int what = pick(0, 19);
            bytes += what == 0 ? "\r" : what == 1 ? "\n" : what == 2 ? "\r\n" : what == 3 ? "\r\r\n" : "ab";
        }
        const std::size_t max = static_cast<std::size_t>(round % 10 == 0 ? pick(1, 300) : pick(1, 12));
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
        lines expected;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = std::min(max, text.size() - at);
            if (const std::size_t lf = text.find('\n', at); lf != std::string::npos && lf < at + length)
                length = lf + 1 - at;
            expected.push_back(text.substr(at, length));
            at += length;
        }
        const std::size_t first_lf = bytes.find('\n');
        const line_end first_end =
            first_lf != std::string::npos && first_lf > 0 && bytes[first_lf - 1] == '\r' ? line_end::crlf
            : first_lf != std::string::npos                                              ? line_end::lf
                                                                                         : line_end::crlf;
        line_end first = line_end::crlf;
        ASSERT_EQ(read_lines(bytes, max, &first), expected) << "round " << round;
        EXPECT_EQ(first, first_end) << "round " << round;
        // The same pieces put behind one text, and counted without being kept.
        ASSERT_EQ(read_lines(bytes, max, nullptr, taken::appended), expected) << "round " << round;
        lines counted;
        for (const std::string& piece : expected) counted.emplace_back(piece.size(), '?');
        ASSERT_EQ(read_lines(bytes, max, nullptr, taken::skipped), counted) << "round " << round;
    }
}

TEST_F(text_files_test, text_read_ahead_only_of_a_regular_file_within_the_limit) {
    tree_.write("IN.TXT", "abcd\r\n");
    const std::string path = tree_.path("IN.TXT").string();
    EXPECT_EQ(read_text_ahead(platform::host_disk(), path, 6), "abcd\n");
    EXPECT_EQ(read_text_ahead(platform::host_disk(), path, 5), std::nullopt);  // the limit counts the bytes on disk
    EXPECT_EQ(read_text_ahead(platform::host_disk(), tree_.path("MISSING.TXT").string(), 100), std::nullopt);
    EXPECT_EQ(read_text_ahead(platform::host_disk(), tree_.root().string(), 100), std::nullopt);
#ifndef _WIN32
    // A FIFO nobody writes to would hold a plain open for good.
    const std::string fifo = tree_.path("PIPE.C").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_text_ahead(platform::host_disk(), fifo, 100), std::nullopt);
#endif
    // A failing disk fails the pass's own steps: a look ahead neither asks it nor moves its counts.
    disk_.arm({testing::file_op::open, 1, EIO});
    EXPECT_EQ(read_text_ahead(disk_, path, 100), "abcd\n");
    EXPECT_EQ(disk_.calls(testing::file_op::open), 0);
    EXPECT_EQ(disk_.calls(testing::file_op::read), 0);
}

TEST_F(text_files_test, cr_lf_across_a_buffer_refill_is_one_line_end) {
    // The reader's buffer is 64 KiB: put the CR as its last byte and the LF in the next read.
    for (std::size_t before : {65535u, 65536u, 131071u}) {
        std::string bytes(before, 'x');
        bytes += "\r\ny\x1A" "z";
        EXPECT_EQ(read_lines(bytes, 200000), (lines{std::string(before, 'x') + "\n", "y"}))
            << before;
    }
}

TEST_F(text_files_test, read_errors_are_reported) {
    tree_.write("IN.TXT", "a\r\nb\r\n");
    auto reader = text_reader::open(disk_, "in.txt");
    ASSERT_TRUE(reader);
    disk_.arm({testing::file_op::read, 1, EIO});
    std::string line;
    EXPECT_FALSE(reader->read_line(line, 80));
    EXPECT_TRUE(reader->failed());
    EXPECT_FALSE(text_reader::open(disk_, "MISSING.TXT"));
}

TEST_F(text_files_test, writer_turns_newlines_into_the_line_end) {
    auto crlf = text_writer::open(disk_, "CRLF.TXT", open_mode::create);
    ASSERT_TRUE(crlf);
    EXPECT_TRUE(crlf->write("one\ntwo\n"));
    EXPECT_TRUE(crlf->write("three, no end"));
    EXPECT_TRUE(crlf->close());
    EXPECT_EQ(tree_.read("CRLF.TXT"), "one\r\ntwo\r\nthree, no end");

    auto lf = text_writer::open(disk_, "LF.TXT", open_mode::create, line_end::lf);
    ASSERT_TRUE(lf);
    EXPECT_TRUE(lf->write("one\r\ntwo\n"));  // CRs of the text are data
    EXPECT_TRUE(lf->close());
    EXPECT_EQ(tree_.read("LF.TXT"), "one\r\ntwo\n");

    for (int i = 0; i < 2; ++i) {
        auto log = text_writer::open(disk_, "KALDERO.LOG", open_mode::append);
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->write("line\n"));
        // The destructor closes the second writer.
        if (i == 0) {
            EXPECT_TRUE(log->close());
        }
    }
    EXPECT_EQ(tree_.read("KALDERO.LOG"), "line\r\nline\r\n");
}

TEST_F(text_files_test, writer_buffers_until_flushed) {
    auto w = text_writer::open(disk_, "OUT.TXT", open_mode::create);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write("a\n"));
    EXPECT_EQ(tree_.read("OUT.TXT"), "");
    disk_.disarm();
    ASSERT_TRUE(w->flush(true));
    EXPECT_EQ(tree_.read("OUT.TXT"), "a\r\n");
    EXPECT_EQ(disk_.calls(testing::file_op::write), 1);
    EXPECT_EQ(disk_.calls(testing::file_op::flush), 1);

    // Large texts reach the file without waiting for close.
    std::string big(200000, 'q');
    ASSERT_TRUE(w->write(big));
    EXPECT_GE(tree_.read("OUT.TXT").size(), 65536u);
    ASSERT_TRUE(w->close());
    EXPECT_EQ(tree_.read("OUT.TXT"), "a\r\n" + big);
}

// The writer kept for a process that ends through std::terminate: its held bytes go out when the
// thread that kept it asks, never from another thread (which could meet it in a write), and a
// writer destroyed is not reached again.
TEST_F(text_files_test, writer_kept_for_terminate_is_written_out_by_its_own_thread_only) {
    auto w = text_writer::open(disk_, "OUT.TXT", open_mode::create);
    ASSERT_TRUE(w);
    keep_for_terminate(w.get());
    ASSERT_TRUE(w->write("held\n"));
    std::thread([] { write_out_at_terminate(); }).join();
    EXPECT_EQ(tree_.read("OUT.TXT"), "");
    write_out_at_terminate();
    EXPECT_EQ(tree_.read("OUT.TXT"), "held\r\n");
    ASSERT_TRUE(w->write("dropped with the writer\n"));
    w.reset();
    auto other = text_writer::open(disk_, "OTHER.TXT", open_mode::create);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->write("not kept\n"));
    write_out_at_terminate();
    EXPECT_EQ(tree_.read("OTHER.TXT"), "");
}

TEST_F(text_files_test, writer_failures_stick) {
    auto w = text_writer::open(disk_, "OUT.TXT", open_mode::create);
    ASSERT_TRUE(w);
    disk_.arm({testing::file_op::write, 1, ENOSPC});
    EXPECT_TRUE(w->write("lost\n"));  // still buffered
    EXPECT_FALSE(w->flush());
    EXPECT_TRUE(w->failed());
    EXPECT_FALSE(w->write("more\n"));
    EXPECT_FALSE(w->close());
    EXPECT_EQ(tree_.read("OUT.TXT"), "");

    disk_.arm({testing::file_op::flush, 1, EIO});
    auto s = text_writer::open(disk_, "SYNC.TXT", open_mode::create);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->write("x\n"));
    EXPECT_FALSE(s->flush(true));
    EXPECT_TRUE(s->failed());

    disk_.arm({testing::file_op::create, 1, EACCES});
    EXPECT_FALSE(text_writer::open(disk_, "DENIED.TXT", open_mode::append));
    EXPECT_FALSE(tree_.exists("DENIED.TXT"));
}

}  // namespace
}  // namespace kaldero::platform
