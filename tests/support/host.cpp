/*
 * Gives tests one set of calls over the POSIX and Windows ways to reach the environment,
 * directories, file times and standard output. The functions keep no state between calls; the two
 * guard objects save what they replace when built and put it back when destroyed, so guards over
 * the same thing must end in reverse order. A failed lookup comes back as an empty value, false or
 * 0, while a directory that cannot be made throws.
 */
#include "tests/support/host.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kaldero::testing {

namespace fs = std::filesystem;

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable there: the C library's and the system's copy alike.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
}

// The name is moved into the member first, so the old value must be read through name_; that works
// because name_ is declared before previous_.
scoped_env::scoped_env(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(get_env(name_)) {
    set_env(name_, value);
}

scoped_env::~scoped_env() { set_env(name_, previous_); }

fs::path make_unique_directory(const fs::path& parent, const std::string& prefix) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 rng((static_cast<unsigned long long>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // The size of the array counts its closing NUL, so one is taken off: 37 - 1 leaves 36
        // letters to pick from.
        for (int i = 0; i < 8; ++i) name += letters[rng() % (sizeof letters - 1)];
        std::error_code ec;
        // create_directory is false (without an error) when the name is taken: try another.
        if (fs::create_directory(parent / name, ec)) return parent / name;
        // An error here is not a taken name (a missing parent, say), so another name would not
        // help.
        if (ec) throw std::system_error(ec, "cannot make a directory under " + parent.string());
    }
    throw std::runtime_error("no free directory name under " + parent.string());
}

bool set_local_write_time(const fs::path& file, const std::tm& local) {
    // mktime rewrites the fields it is given, so it works on a copy.
    std::tm copy = local;
    const std::time_t when = std::mktime(&copy);
    if (when == static_cast<std::time_t>(-1)) return false;
#ifdef _WIN32
    // The file clock counts 100 ns from 1601; time_t seconds from 1970.
    const auto since_epoch = std::chrono::seconds(when);
    std::error_code ec;
    const auto epoch = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});
    fs::last_write_time(file, epoch + since_epoch, ec);
    return !ec;
#else
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
#endif
}

std::optional<long long> change_stamp(const fs::path& file) {
#ifdef _WIN32
    // The backup flag lets a directory be opened too, and the full sharing keeps this look from
    // failing others that use the file.
    HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_BASIC_INFO info{};
    const bool read = GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != 0;
    CloseHandle(handle);
    if (!read) return std::nullopt;
    return info.ChangeTime.QuadPart;
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
#endif
}

unsigned permission_bits(const fs::path& file) {
#ifdef _WIN32
    std::error_code ec;
    return static_cast<unsigned>(fs::status(file, ec).permissions()) & 07777u;
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    // The mask drops the file type: a mode of 0100644 gives 0644.
    return st.st_mode & 07777u;
#endif
}

int this_process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

quiet_stdout::quiet_stdout() {
    // Text still buffered belongs to the old output and must leave before the descriptor changes.
    std::fflush(stdout);
#ifdef _WIN32
    saved_ = _dup(1);
    const int null_fd = _open("NUL", _O_WRONLY);
    _dup2(null_fd, 1);
    _close(null_fd);
#else
    saved_ = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
#endif
}

quiet_stdout::~quiet_stdout() {
    // Flushed while descriptor 1 still leads nowhere; later, the silenced text would appear on the
    // restored output.
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved_, 1);
    _close(saved_);
#else
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
#endif
}

}  // namespace kaldero::testing
