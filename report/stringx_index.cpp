#include <cstdint>
#include <string>

#include "common/dos_text.h"
#include "common/run_settings.h"
#include "report/reference_chain.h"
#include "report/report.h"

namespace kaldero {

namespace {

constexpr std::string_view call_name = "get_stringx";

}  // namespace

int stringx_index(std::string_view text, std::string& before) {
    std::size_t found = text.rfind(call_name);
    std::size_t pos = found == std::string_view::npos ? 0 : found;
    before.assign(text.substr(0, pos));

    // The number is what stands between the first comma behind the name and the next ")";
    // a ")" before that comma disarms the walk.
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    std::string number;
    bool collecting = false;
    bool armed = true;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (at(i - 1) == ',' && armed) collecting = true;
        if (collecting) number += text[i];
        if (at(i + 1) == ')') {
            collecting = false;
            armed = false;
        }
    }
    return read_switch_number(number);
}

std::string reference_probe(const RunSettings& run_settings) {
    return "get_stringx(" + std::to_string(run_settings.strfile_number) + ",";
}

std::vector<int> chain_of_checks(std::string_view code, std::string_view probe) {
    std::vector<int> records;
    std::string input(code);
    std::string before;
    // Each step takes the last call off the text, so the walk ends with the first call.
    while (input.find(probe) != std::string::npos) {
        records.push_back(stringx_index(input, before));
        input.swap(before);
    }
    return records;
}

}  // namespace kaldero
