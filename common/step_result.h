// What a part of the run gives back to its caller instead of ending the run itself: it went
// through, or it ended (the exit kind the run ends with), or a signal stopped it. Only the run
// sequence turns an end into the end of the run.
#pragma once

#include "platform/signals.h"

namespace kaldero {

class [[nodiscard]] step_result {
public:
    // Went through: the caller goes on.
    static constexpr step_result done() { return step_result(state::done, 0); }
    // Ended with `kind`: 2 a failure (said in the log), 1 a run that has nothing to work on
    // yet, 0 a run whose work is complete (re-creating the database).
    static constexpr step_result ended(int kind) { return step_result(state::ended, kind); }
    // A signal is pending; the run stops at once and ends as interrupted.
    static constexpr step_result interrupted(int signal_number) {
        return step_result(state::interrupted, signal_number);
    }

    constexpr bool went_through() const { return state_ == state::done; }
    constexpr bool was_interrupted() const { return state_ == state::interrupted; }
    // The exit kind of an end (0 for one that went through).
    constexpr int kind() const { return state_ == state::ended ? value_ : 0; }
    constexpr int signal_number() const { return state_ == state::interrupted ? value_ : 0; }
    // The exit code the run ends with when it ends here: the kind, or 128 + the signal.
    constexpr int exit_code() const {
        return state_ == state::interrupted ? 128 + value_ : kind();
    }

    friend constexpr bool operator==(step_result, step_result) = default;

private:
    enum class state : unsigned char { done, ended, interrupted };
    constexpr step_result(state s, int value) : state_(s), value_(value) {}
    state state_;
    int value_;
};

// A failure of the pass or a step: the run ends with kind 2 unless its caller goes on.
inline constexpr step_result step_failed = step_result::ended(2);

// The safe point of a long loop: interrupted when a signal is pending.
inline step_result interruption_point() {
    const int signal_number = platform::pending_signal();
    return signal_number != 0 ? step_result::interrupted(signal_number) : step_result::done();
}

}  // namespace kaldero
