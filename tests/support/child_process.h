// A program started by a test as a process of its own, the same way on both hosts: in a
// directory, with variables added to (or removed from) the environment, standard input empty,
// its output kept, written to files or dropped; waited for, or killed outright (as by a power
// cut).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kaldero::testing {

struct child_options {
    std::filesystem::path cwd;
    // Added to the environment; a variable with no value is removed from it.
    std::map<std::string, std::optional<std::string>> env;
    bool keep_output = false;  // else standard output and error go nowhere, or
    std::filesystem::path out_file, err_file;  // to these files (made anew), where named
    // The program is looked for on PATH when its name has no directory.
    // POSIX: the program runs without the capabilities that let root pass over permission bits.
    bool bound_by_permissions = false;
};

struct child_end {
    int exit_code = -1;   // -1 when a signal ended it (POSIX), or when kill() did (both)
    int signal = 0;       // POSIX: the signal that ended it, or 0
    bool killed = false;  // ended by kill() before it ended by itself
    std::string out;      // with keep_output: standard output
    std::string err;      // and standard error
};

class child_process {
public:
    // Starts program with args (without the program's own name). started() is false when the
    // host could not start it.
    child_process(const std::string& program, const std::vector<std::string>& args,
                  const child_options& options);
    ~child_process();  // kills a child not yet waited for, and waits
    child_process(child_process&&) noexcept;
    child_process& operator=(child_process&&) noexcept;

    bool started() const;
    // Ends the program at once, without a chance to tidy up: SIGKILL, TerminateProcess.
    void kill();
    int pid() const;  // the host's number of the process
#ifndef _WIN32
    // Sends a signal (POSIX only: the tests of stop requests by signal).
    void send(int signal);
    // The process id, given over to the caller, who waits for it: the object no longer kills or
    // waits. And the other way: a child started otherwise, to wait for.
    int release();
    static child_process adopt(int pid);
#endif
    // Waits for the end (once; later calls give the same).
    const child_end& wait();

private:
    child_process() = default;
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace kaldero::testing
