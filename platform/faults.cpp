#include "platform/faults.h"

#include <cerrno>

namespace kaldero::platform::faults {

namespace {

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
    long n = ++call_counts[index];
    if (!armed || armed_plan.op != op) return false;
    bool hit = n == armed_plan.nth || (armed_plan.every_later && n > armed_plan.nth);
    if (!hit) return false;
    has_fired = true;
    // A failure without an errno would leave callers reporting a stale one.
    errno = armed_plan.error != 0 ? armed_plan.error : EIO;
    if (short_write != nullptr && op == file_op::write && armed_plan.how == failure::short_write) {
        *short_write = true;
    }
    return true;
}

bool fired() { return has_fired; }

}  // namespace kaldero::platform::faults
