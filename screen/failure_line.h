// The lines of operations on files that the system refused, with the system's reason.
#pragma once

#include <string>

#include "platform/printf_format.h"
#include "screen/message_log.h"

namespace kaldero {

// The line with the system's wording of error_number (an errno value) put in before its final
// full stop: "ERROR! Could not open A.C file." and EACCES give "ERROR! Could not open A.C
// file: Permission denied.". With error_number 0 (no system call failed) the line stays as it is.
std::string with_reason(std::string line, int error_number);

// Logs the formatted line with the reason (colour 4, kind 2). error_number is taken by the
// caller right after the failing call: anything done since may have changed errno.
void log_failure(message_log& log, int error_number, const char* format, ...)
    KALDERO_PRINTF_FORMAT(3, 4);

}  // namespace kaldero
