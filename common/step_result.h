// What a part of the run gives back to its caller instead of ending the run itself: it went
// through, or it ended (the exit kind the run ends with), or it was interrupted by a stop
// request. Only the run sequence turns an end into the end of the run.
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
    // A stop request is pending (its number, platform/signals.h); the run stops at once and
    // ends as interrupted.
    static constexpr step_result interrupted(int stop_request) {
        return step_result(state::interrupted, stop_request);
    }

    constexpr bool went_through() const { return state_ == state::done; }
    constexpr bool was_interrupted() const { return state_ == state::interrupted; }
    // The exit kind of an end (0 for one that went through).
    constexpr int kind() const { return state_ == state::ended ? value_ : 0; }
    constexpr int stop_request() const { return state_ == state::interrupted ? value_ : 0; }
    // The exit code the run ends with when it ends here: the kind, or the stop request's.
    int exit_code() const {
        return state_ == state::interrupted ? platform::stop_exit_code(value_) : kind();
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

// The safe point of a long loop: interrupted when a stop request is pending.
inline step_result interruption_point() {
    const int request = platform::pending_stop_request();
    return request != 0 ? step_result::interrupted(request) : step_result::done();
}

}  // namespace kaldero
