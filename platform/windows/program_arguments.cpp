// The arguments on Windows: the UTF-16 command line split as the C runtime splits it
// (CommandLineToArgvW), each character turned into its code page 437 byte. The runtime's own
// argv holds the arguments in the ANSI code page, with characters it lacks already lost.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/charset.h"
#include "platform/program_start.h"

namespace kaldero::platform {

namespace {

std::string cp437_bytes(const wchar_t* text) {
    std::string out;
    for (std::size_t i = 0; text[i] != L'\0'; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        const std::optional<std::uint8_t> b = c == 0 ? std::nullopt : cp437_byte(c);
        out += b ? static_cast<char>(*b) : '?';
    }
    return out;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(cp437_bytes(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace kaldero::platform
