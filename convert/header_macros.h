// The function-like macros a source knows from the headers it includes in quotes: each header
// looked up in the source's directory (or the including header's), its name matched ignoring
// case, its own quoted includes followed whatever the conditionals around them. A header is
// read once per run: what it defines and includes is kept here for every later source.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "text/literal_context.h"

namespace kaldero {

class header_macros {
public:
    // The headers are read from the disk given.
    explicit header_macros(platform::disk& on) : disk_(&on) {}

    // The function-like macros defined in the headers the source text (at this DOS path)
    // includes, nested includes too; a header that is not there, or cannot be read, defines
    // none.
    macro_names of_includes(std::string_view source_path, std::string_view text);

private:
    struct header {
        macro_names macros;
        std::vector<std::string> includes;
    };
    // By the header's DOS path in upper case.
    const header& read(const std::string& dos_path);
    platform::disk* disk_;
    std::map<std::string, header, std::less<>> headers_;
};

}  // namespace kaldero
