// What every fuzz target shares: a private working directory on a memory file system, the
// program state reset before each input, and a way to stop at the first broken property.
#pragma once

#include <string>
#include <string_view>

namespace kaldero::fuzzing {

// Makes a fresh directory (under $KALDERO_FUZZ_WORK, else /dev/shm when there is one) the
// current directory for the rest of the process and silences standard output (the program's
// plain message lines would otherwise drown the fuzzer's own report). Removed again when the
// process exits normally.
void enter_work_directory();

// Every module of the program back to its state at program start, faults off, the clock fixed.
void start_input();

// Bytes of a file in the current directory; empty when it is missing.
std::string read_file(const std::string& name);
void write_file(const std::string& name, std::string_view bytes);
bool file_exists(const std::string& name);
void remove_file(const std::string& name);

// Reports the property that failed and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what, std::string_view input);
inline void require(bool condition, const std::string& what, std::string_view input) {
    if (!condition) fail(what, input);
}

}  // namespace kaldero::fuzzing
