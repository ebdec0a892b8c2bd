// The check that BBSUTL.C opens the run's string file under its number.
#pragma once

namespace kaldero {

// Returns only when a set_strings_fn statement for the run's string file is found; otherwise
// logs the advice and ends the run with kind 2.
void check_bbsutl();

}  // namespace kaldero
