/*
 * Lets a test act or stall the program at chosen points, in builds that define KALDERO_TEST_HOOKS.
 * The waits come from environment variables, two of them a name, a colon and milliseconds.
 * reach_moment runs the hook before any wait, while read_hold_ms and sync_hold_ms only report a
 * length and leave the waiting to their caller.
 */
#include "platform/moments.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
    // Parsed at the first call and kept, so later changes to the environment go unseen.
    static const moment_hold setting = [] {
        moment_hold h;
        const char* text = std::getenv("KALDERO_TEST_HOLD_MOMENT");
        if (text == nullptr) return h;
        const std::string_view value(text);
        // The last colon splits the text: "a:b:50" gives moment "a:b" and 50 ms.
        const std::size_t colon = value.rfind(':');
        if (colon == std::string_view::npos) return h;
        h.moment = std::string(value.substr(0, colon));
        h.ms = std::strtol(std::string(value.substr(colon + 1)).c_str(), nullptr, 10);
        return h;
    }();
    return setting;
}

}  // namespace

namespace test_holds {

long read_hold_ms(std::string_view host_path) {
    static bool used = false;
    const char* setting = std::getenv("KALDERO_TEST_HOLD_READ");
    if (used || setting == nullptr) return 0;
    const std::string_view text(setting);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view name = text.substr(0, colon);
    const std::size_t slash = host_path.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
    if (last.size() != name.size()) return 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(last[i]) != lower(name[i])) return 0;
    }
    // Spent only on a match, so opening other files first does not use up the one hold.
    used = true;
    return std::strtol(std::string(text.substr(colon + 1)).c_str(), nullptr, 10);
}

long sync_hold_ms() {
    static const long ms = [] {
        const char* setting = std::getenv("KALDERO_TEST_HOLD_SYNC");
        return setting == nullptr ? 0L : std::strtol(setting, nullptr, 10);
    }();
    return ms;
}

void hold(long ms) {
    // Slept to the end on every host: a signal or an early wake-up sleeps again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace test_holds

void set_moment_hook(moment_hook h) { hook = std::move(h); }

void reach_moment(std::string_view moment, std::string_view dos_path) {
    // Calling an empty std::function would throw, and the path is resolved only when a hook wants
    // it.
    if (hook) hook(moment, host_path(dos_path));
    if (const moment_hold& held = hold_setting(); held.ms > 0 && held.moment == moment) test_holds::hold(held.ms);
}

}  // namespace kaldero::platform

#endif  // KALDERO_TEST_HOOKS
