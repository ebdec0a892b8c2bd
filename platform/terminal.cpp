// What the terminal side does alike on every host.
#include "platform/terminal.h"

#include <cstdlib>
#include <fstream>

namespace kaldero::platform::terminal {

void write_screen_dump(std::string_view dump) {
    const char* path = std::getenv("KALDERO_SCREEN_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(dump.data(), static_cast<std::streamsize>(dump.size()));
}

}  // namespace kaldero::platform::terminal
