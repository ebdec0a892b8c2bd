// What the tests ask of the host they run on, said once for both: the environment, a new
// directory of their own, a file's last-write time set from the local clock, and a file's
// permission bits. Each has a POSIX and a Windows form in host.cpp.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

// A test of something only POSIX has (symbolic links a test may always make, permission bits,
// signals, a terminal) starts with this: on Windows it is skipped, saying what it needs.
#ifdef _WIN32
#define KALDERO_NEEDS_POSIX(what) GTEST_SKIP() << "needs " << what
#else
#define KALDERO_NEEDS_POSIX(what) static_cast<void>(0)
#endif

namespace kaldero::testing {

// The variable's value, or nothing when it is not set.
std::optional<std::string> get_env(const std::string& name);
// Sets the variable for this process and the programs it starts; nothing removes it.
void set_env(const std::string& name, const std::optional<std::string>& value);

// A variable set (or, with nothing, removed) for the lifetime of the object, then put back.
class scoped_env {
public:
    scoped_env(std::string name, const std::optional<std::string>& value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A new directory under parent whose name starts with prefix, made by this call alone.
std::filesystem::path make_unique_directory(const std::filesystem::path& parent,
                                            const std::string& prefix);

// The file's last-write (and last-access) time set to a local time (tm_isdst -1: as the zone
// has it on that day). False when the host refuses.
bool set_local_write_time(const std::filesystem::path& file, const std::tm& local);

// When the file last changed (its data or what is kept of it), in the host's own units: only
// compared. Nothing when it cannot be read.
std::optional<long long> change_stamp(const std::filesystem::path& file);

// The file's permission bits as the host keeps them (on Windows, the read-only attribute shows
// as the lack of write bits).
unsigned permission_bits(const std::filesystem::path& file);

// Standard output sent nowhere for the lifetime of the object (the program's messages, when a
// test runs it in its own process many times over), then given back.
class quiet_stdout {
public:
    quiet_stdout();
    ~quiet_stdout();
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
    int saved_ = -1;
};

// This process's number, as the host gives it.
int this_process_id();

// The path as the host's own narrow string, as the program's functions take names.
inline std::string host_string(const std::filesystem::path& p) { return p.string(); }

}  // namespace kaldero::testing
