/*
 * Defines the global settings and plan, reset together to their defaults.
 */
#include "common/run_settings.h"

namespace kaldero {

RunSettings run_settings;
RunPlan run_plan;

void reset_run_settings() {
    run_settings = RunSettings{};
    run_plan = RunPlan{};
}

}  // namespace kaldero
