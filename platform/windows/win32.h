// What the Windows host code shares: names between code page 437 and UTF-16, the long-path
// form, Win32 errors as errno values, and what a handle tells of its file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kaldero::platform::win32 {

// Names in the program are code page 437 bytes, as on DOS; Win32 wants UTF-16. A character
// code page 437 lacks comes back as '?'.
std::wstring wide(std::string_view cp437);
std::string narrow(std::wstring_view utf16);

// The UTF-16 name to hand to a Win32 call for a host path: as it is when short, else the whole
// path in the \\?\ form, which lifts the MAX_PATH limit.
std::wstring native(const std::string& host);

// Sets errno from a Win32 error (GetLastError() when none is given) and returns false.
int errno_of(DWORD error);
bool fail(DWORD error = GetLastError());

// Nanoseconds since 1970 (UTC) of a file time.
std::int64_t ns_since_1970(const FILETIME& t);
std::int64_t ns_since_1970(const LARGE_INTEGER& t);

// What an open handle tells of its file (opened without following a reparse point, its kind
// is link); false (errno set) when it cannot be told.
bool facts_of(HANDLE h, entry_facts& out);

// A handle for looking at an entry only (no data access, every sharing allowed), following a
// reparse point at the name or not; INVALID_HANDLE_VALUE (errno set) when it cannot be opened.
HANDLE open_to_look(const std::string& host, bool follow);
// What the entry at the host path is, from one such handle.
bool look(const std::string& host, entry_facts& out, bool follow);

// The directory part of a host path ("." for a bare name) and its last name.
std::string parent_of(const std::string& host);
std::string name_of(const std::string& host);
// The host path made whole from the working directory.
std::string absolute(const std::string& host);

}  // namespace kaldero::platform::win32
