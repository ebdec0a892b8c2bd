/*
 * Gives a fuzz target its scratch directory, resets the program between inputs and reads or writes
 * files through the standard library rather than the program's own disk layer.
 * enter_work_directory has to run first, because the file helpers take names relative to the
 * current directory; start_input then precedes each input. A broken property ends in fail, which
 * prints the input and aborts.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/run_sequence.h"
#include "platform/clock.h"
#include "platform/program_start.h"
#include "platform/terminal.h"

namespace kaldero::fuzzing {

namespace fs = std::filesystem;

namespace {

fs::path work_directory;

// Runs at normal exit. It steps out to the parent before deleting, and takes error codes because
// an exception leaving an exit handler would terminate the process.
void remove_work_directory() {
    if (work_directory.empty()) return;
    std::error_code ignored;
    fs::current_path(work_directory.parent_path(), ignored);
    fs::remove_all(work_directory, ignored);
}

}  // namespace

void enter_work_directory() {
    if (!work_directory.empty()) return;
    std::error_code ec;
    // A target that aborts leaves its directory behind; the fuzz script names a parent that it
    // removes itself.
    fs::path base;
    if (const char* parent = std::getenv("KALDERO_FUZZ_WORK"); parent != nullptr && *parent != '\0')
        base = parent;
    else
        base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "kaldero-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_directory = pattern;
    fs::current_path(work_directory);
    std::atexit(remove_work_directory);

    // Only standard output is redirected; standard error stays open for the report fail prints.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
}

void start_input() {
    // A fixed moment keeps the header line of a converted file the same for every input.
    platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
    platform::terminal::reset_for_tests();
    platform::start_afresh();
}

std::string read_file(const std::string& name) {
    // Binary mode keeps CR LF and Ctrl-Z as they are, so line ends can be checked.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& name, std::string_view bytes) {
    fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& name) {
    std::error_code ec;
    return fs::exists(name, ec);
}

void remove_file(const std::string& name) {
    std::error_code ignored;
    fs::remove(name, ignored);
}

void fail(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "\n*** property broken: %s\n*** input (%zu bytes):", what.c_str(), input.size());
    // Dumps at most 512 bytes, though the size above is the full one. The cast keeps a byte such
    // as FF from printing as FFFFFFFF.
    for (std::size_t i = 0; i < input.size() && i < 512; ++i)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(input[i]));
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace kaldero::fuzzing
