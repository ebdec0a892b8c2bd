// Lines for the operator on standard error (and the answers to --help and --version on standard
// output), apart from the screen and the log file.
#pragma once

#include <string>
#include <string_view>

namespace kaldero::platform {

// Writes the text and a line end to standard error; a failure to do so is ignored, as there is
// nowhere left to tell of it.
void error_line(std::string_view text);
// The same on standard output.
void output_line(std::string_view text);
// The wording of an error number (an errno value) as the C library of a Linux host gives it,
// on every host, so that a log says the same wherever it was written (on Windows also "in use
// by another program" for EBUSY, the number a sharing violation comes as).
std::string error_text(int error_number);
// The system's wording of the error the last failed call left (errno).
std::string last_error_text();

}  // namespace kaldero::platform
