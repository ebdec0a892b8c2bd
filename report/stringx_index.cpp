#include <cstdint>
#include <string>

#include "driver/run_settings.h"
#include "report/reference_chain.h"
#include "report/report.h"

namespace kaldero {

namespace {

constexpr std::string_view call_name = "get_stringx";
constexpr int checks_per_line = 4;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi of the whole text, kept to its low 16 bits however many digits it has.
int low_16_bits_of_number(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = (value * 10u + static_cast<std::uint32_t>(text[at] - '0')) & 0xFFFFu;
    }
    if (negative) value = (0u - value) & 0xFFFFu;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace

int stringx_index(std::string_view text, std::string& before)
{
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
    return low_16_bits_of_number(number);
}

std::string reference_probe()
{
    return "get_stringx(" + std::to_string(run_settings.strfile_number) + ",";
}

std::vector<int> chain_of_checks(std::string_view code, std::string_view probe)
{
    std::vector<int> records;
    std::string input(code);
    std::string before;
    for (int check = 0; check < checks_per_line; ++check) {
        if (input.find(probe) == std::string::npos) break;
        records.push_back(stringx_index(input, before));
        input.swap(before);
    }
    return records;
}

int next_comment_depth(int depth, std::string_view line)
{
    if (line.find("/*") != std::string_view::npos) ++depth;
    if (line.find("*/") != std::string_view::npos) --depth;
    return depth;
}

}  // namespace kaldero
