/*
 * Keeps one armed plan and a call counter for each kind of operation, and decides at every
 * should_fail call whether that call is the one to break. Both arm and disarm zero the counters,
 * so the n of a plan counts from the last of them. The two hold look-ups are apart from the plan
 * and take their delays from the environment.
 */
#include "platform/faults.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#ifdef KALDERO_TEST_HOOKS

namespace kaldero::platform::faults {

namespace {

// count_ stands last in the enum, so its value is the number of kinds before it; a new kind must
// go ahead of it.
constexpr int op_count = static_cast<int>(file_op::count_);

plan armed_plan;
bool armed = false;
bool has_fired = false;
long call_counts[op_count] = {};

void reset_counts() {
    for (long& c : call_counts) c = 0;
    has_fired = false;
}

}  // namespace

void arm(const plan& p) {
    armed_plan = p;
    armed = p.nth > 0;
    reset_counts();
}

void disarm() {
    armed = false;
    armed_plan = plan{};
    reset_counts();
}

long calls(file_op op) {
    int index = static_cast<int>(op);
    if (index < 0 || index >= op_count) return 0;
    return call_counts[index];
}

bool should_fail(file_op op, bool* short_write) {
    if (short_write != nullptr) *short_write = false;
    int index = static_cast<int>(op);
    if (index < 0 || index >= op_count) return false;
    // Counted before the armed test, so calls() also covers runs without a plan and calls that are
    // made to fail.
    long n = ++call_counts[index];
    if (!armed || armed_plan.op != op) return false;
    // With nth 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless every_later is
    // set.
    bool hit = n == armed_plan.nth || (armed_plan.every_later && n > armed_plan.nth);
    if (!hit) return false;
    has_fired = true;
    if (armed_plan.how == failure::out_of_memory) throw std::bad_alloc();
    // A failure without an errno would leave callers reporting a stale one.
    errno = armed_plan.error != 0 ? armed_plan.error : EIO;
    if (short_write != nullptr && op == file_op::write && armed_plan.how == failure::short_write) {
        *short_write = true;
    }
    return true;
}

bool fired() { return has_fired; }

long read_hold_ms(std::string_view host_path) {
    static bool used = false;
    const char* setting = std::getenv("KALDERO_TEST_HOLD_READ");
    if (used || setting == nullptr) return 0;
    const std::string_view text(setting);
    // The last colon splits, so the name may hold colons itself: "A:B:50" means the name "A:B" and
    // 50 ms.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view name = text.substr(0, colon);
    const std::size_t slash = host_path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
    if (last.size() != name.size()) return 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(last[i]) != lower(name[i])) return 0;
    }
    // Set only on a full match, so files opened earlier under other names do not use up the hold.
    used = true;
    return std::strtol(std::string(text.substr(colon + 1)).c_str(), nullptr, 10);
}

long sync_hold_ms() {
    // Read once, at the first call; a later change of the variable has no effect.
    static const long ms = [] {
        const char* setting = std::getenv("KALDERO_TEST_HOLD_SYNC");
        return setting == nullptr ? 0L : std::strtol(setting, nullptr, 10);
    }();
    return ms;
}

// A steady-clock sleep to the end, through any interruption (the C library of Windows knows no
// absolute sleep on the monotonic clock).
void hold(long ms) { std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)); }

}  // namespace kaldero::platform::faults

#endif  // KALDERO_TEST_HOOKS
