// Other character sets on a POSIX host: the C library's converter (iconv).
#include <iconv.h>

#include <array>
#include <cerrno>

#include "platform/charset.h"

namespace kaldero::platform {

std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes,
                                           std::string& error) {
    const std::string name(charset);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "the character set " + name + " is not known here";
        return std::nullopt;
    }
    std::string out;
    // iconv takes its input through a non-const pointer, so it works on a copy.
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::array<char, 4096> chunk;
    bool ok = true;
    while (in_left > 0) {
        char* to = chunk.data();
        std::size_t to_left = chunk.size();
        const std::size_t done = iconv(cd, &in, &in_left, &to, &to_left);
        // Kept before the check, as a full chunk also returns -1 (E2BIG): the next round goes on
        // from where in and in_left now stand.
        out.append(chunk.data(), chunk.size() - to_left);
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // iconv stops at the start of a bad or cut-off sequence: with 10 bytes and 7 left, 3
            // were converted and byte 4 is named.
            error = "no " + name + " text at byte " + std::to_string(input.size() - in_left + 1);
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace kaldero::platform
