/*
 * Replaces a file as a whole or loads one into memory. Both functions tell failure by their return
 * value and put the errno of the first failed step in *error, which stays untouched on success.
 */
#include "translate/output_file.h"

#include <cerrno>
#include <memory>

#include "common/dos_text.h"
#include "platform/disk.h"

namespace kaldero {

bool write_whole_file(platform::disk& on, const std::string& destination, std::string_view bytes, int* error) {
    const std::string work = work_name_for(destination);
    std::unique_ptr<platform::file> out = on.open(work, platform::open_mode::create);
    // Returning here, ahead of remove_file, leaves alone whatever already stands at the work name.
    if (!out) {
        *error = errno;
        return false;
    }
    bool ok = true;
    // The errno of the first step that failed.
    const auto step = [&](bool went) {
        if (!went && ok) *error = errno;
        ok = ok && went;
    };
    step(out->write(bytes));
    step(out->flush());
    step(out->close());
    // The guard matters because the argument runs before step can look at ok: without it, a work
    // file whose write failed would still replace the destination.
    if (ok) step(on.rename_file(work, destination));
    if (!ok) {
        on.remove_file(work);
        return false;
    }
    on.flush_directory_of(destination);
    return true;
}

std::optional<std::string> read_whole_file(platform::disk& on, const std::string& path, int* error) {
    std::unique_ptr<platform::file> in = on.open(path, platform::open_mode::read);
    if (!in) {
        *error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const long got = in->read(buffer, sizeof buffer);
        if (got < 0) {
            *error = errno;
            return std::nullopt;
        }
        // Zero bytes mean the end of the file.
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (!in->close()) {
        *error = errno;
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kaldero
