// Platform's handles as a new process finds them, and the program's arguments.
#pragma once

#include <string>
#include <vector>

namespace kaldero::platform {

// No recorded tones, no pending stop request, no directory listings kept
// and no directory locked: what a run in the same process as an earlier one (the tests) starts
// from, as a new process would.
void start_afresh();

// The process's arguments, its name first, as the bytes the program works with; once, first
// thing in main. On a POSIX host they are argv as it is. On Windows they come from the command
// line as the system keeps it (UTF-16), each character as its code page 437 byte ('?' where
// code page 437 has none), so that a name with accents given there is the tree's bytes; and
// standard input, output and error are put into binary mode, so that a line written ends in
// LF as on Linux.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace kaldero::platform
