// A fresh run for the in-process tests that call the parts of a run themselves: the state still
// kept per process set back as a program start leaves it, and a new run value, as the run
// sequence makes one for every run, on a failing disk (nothing fails until it is armed).
#pragma once

#include <optional>

#include "common/run_settings.h"
#include "driver/run_value.h"
#include "platform/clock.h"
#include "platform/program_start.h"
#include "platform/terminal.h"
#include "platform/speaker.h"
#include "screen/console.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"
#include "tests/support/failing_disk.h"

namespace kaldero::testing {

// Platform's handles as a test starts from them: the real clock, an empty grid in plain mode,
// nothing recorded, pending, listed, locked or previewed.
inline void platform_afresh() {
    platform::set_fake_clock(std::nullopt);
    platform::terminal::reset_for_tests();
    platform::start_afresh();
}

class fresh_run {
public:
    fresh_run() {
        platform_afresh();
        this_run.disk.forward_to(faults);
    }
    ~fresh_run() { platform_afresh(); }
    fresh_run(const fresh_run&) = delete;
    fresh_run& operator=(const fresh_run&) = delete;

    // The disk the run works on: the host's, through the double.
    failing_disk faults;
    run_value this_run;
    // The run's settings and plan, under the names the parts take them by.
    RunSettings& run_settings = this_run.settings;
    RunPlan& run_plan = this_run.plan;

    // A fresh log for the rest of the test: the old one closed, the window's texts forgotten.
    void new_log() {
        close_log(this_run.log);
        this_run.log = message_log{this_run.screen, this_run.disk};
        this_run.screen.forget_scrolled();
    }
};

}  // namespace kaldero::testing
