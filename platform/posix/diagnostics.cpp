#include <cstring>

#include "platform/diagnostics.h"

namespace kaldero::platform {

std::string error_text(int error_number) {
    // Copied at once: the text may live in storage the next call reuses.
    return std::strerror(error_number);
}

}  // namespace kaldero::platform
