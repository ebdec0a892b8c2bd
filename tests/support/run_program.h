// Runs the built kaldero binary as a separate process, the way an operator runs it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kaldero::testing {

struct program_result {
    int exit_code = -1;    // -1 when killed by a signal
    int signal = 0;        // the signal that ended it, or 0
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs kaldero with the arguments in directory cwd, standard input empty, no terminal.
// env entries are added to (or, with an empty value, removed from) the environment.
program_result run_kaldero(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {});
// The same, with the permission bits of files in force even when the tests run as root: the
// program runs without the capabilities that pass over them (POSIX; elsewhere a plain run).
program_result run_kaldero_bound_by_permissions(const std::filesystem::path& cwd,
                                                const std::vector<std::string>& args);

}  // namespace kaldero::testing
