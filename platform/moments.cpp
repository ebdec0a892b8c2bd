#include "platform/moments.h"

#include <cstdlib>

#include "platform/faults.h"
#include "platform/paths.h"

#ifdef KALDERO_TEST_HOOKS

namespace kaldero::platform {

namespace {

moment_hook hook;

struct moment_hold {
    std::string moment;
    long ms = 0;
};

const moment_hold& hold_setting() {
    static const moment_hold setting = [] {
        moment_hold h;
        const char* text = std::getenv("KALDERO_TEST_HOLD_MOMENT");
        if (text == nullptr) return h;
        const std::string_view value(text);
        const std::size_t colon = value.rfind(':');
        if (colon == std::string_view::npos) return h;
        h.moment = std::string(value.substr(0, colon));
        h.ms = std::strtol(std::string(value.substr(colon + 1)).c_str(), nullptr, 10);
        return h;
    }();
    return setting;
}

}  // namespace

void set_moment_hook(moment_hook h) { hook = std::move(h); }

void reach_moment(std::string_view moment, std::string_view dos_path) {
    if (hook) hook(moment, host_path(dos_path));
    if (const moment_hold& held = hold_setting(); held.ms > 0 && held.moment == moment) faults::hold(held.ms);
}

}  // namespace kaldero::platform

#endif  // KALDERO_TEST_HOOKS
