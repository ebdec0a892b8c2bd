// The references of one code line that both reports look at.
#pragma once

#include "common/run_settings.h"

#include <string>
#include <string_view>
#include <vector>

namespace kaldero {

// "get_stringx(N," for the run's string file number N.
std::string reference_probe(const RunSettings& run_settings);
// Walks a line from its last get_stringx call towards its first, however many it holds: each
// call is taken only while the text in front of the calls taken so far still holds the probe.
// The record numbers come back in that order, last call first.
std::vector<int> chain_of_checks(std::string_view code, std::string_view probe);

}  // namespace kaldero
