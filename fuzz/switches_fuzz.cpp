// Command-line arguments of any bytes: a switch changes only what it names, numbers read as
// the low 16 bits of their decimal value, and the plan stays one the run can carry out.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "driver/run_sequence.h"
#include "fuzz/fuzz_support.h"

namespace kaldero::fuzzing {
namespace {

// The six blanks isspace knows in the C locale, spelled out: no locale plays a part, and a byte
// above 127, negative where char is signed, is no blank.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number through the standard library: blanks, a sign, the digit run, then modulo 2^16.
int reference_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    // One sign at most is taken: "+-5" leaves an empty digit run and gives 0, as does a text
    // without digits.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A digit run of any length, reduced modulo 2^16 nine digits at a time.
    std::uint64_t value = 0;
    for (std::size_t at = i; at < end;) {
        const std::size_t take = std::min<std::size_t>(9, end - at);
        std::uint64_t chunk = 0;
        std::from_chars(text.data() + at, text.data() + at + take, chunk);
        std::uint64_t scale = 1;
        for (std::size_t d = 0; d < take; ++d) scale *= 10;
        // No step overflows: value is below 65536 and scale at most 10^9. 1234567890 goes as
        // 123456789, leaving 52501, then 0 with scale 10: 525010 modulo 65536 is 722.
        value = (value * scale + chunk) % 65536;
        at += take;
    }
    // The second modulo brings 65536 back to 0 for "-0". "-1" becomes 65535 here and -1 through
    // the int16 cast below, which also turns 40000 into -25536.
    if (negative) value = (65536 - value) % 65536;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace
}  // namespace kaldero::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kaldero::fuzzing::enter_work_directory();
    return 0;
}

// Settings and plan live across the up to eight arguments of one input, so a switch is also tried
// on what earlier ones left behind. Each round applies one argument and compares the result with a
// value worked out apart from apply_switch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaldero;
    using namespace kaldero::fuzzing;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider provider(data, size);
    start_input();
    RunSettings run_settings;
    RunPlan run_plan;
    run_settings.source_dir = "C:\\BBS\\SRC\\";

    for (int n = 0; n < 8 && provider.remaining_bytes() > 0; ++n) {
        const std::string argument = provider.ConsumeRandomLengthString(300);
        const std::string value = switch_value(upper(argument));
        require(read_switch_number(value) == reference_number(value), "number misread: " + value, input);

        const RunSettings settings = run_settings;
        const RunPlan plan = run_plan;
        apply_switch(run_settings, run_plan, argument);
        const std::string a = upper(argument);
        // A lone "/" or "-" and the empty argument count as plain words. As the copy is
        // upper-cased, /m and /M take the same case below.
        const bool is_switch = a.size() >= 2 && (a[0] == '/' || a[0] == '-');
        if (!is_switch) {
            require(run_settings.strfile_name == settings.strfile_name &&
                        run_settings.strfile_number == settings.strfile_number &&
                        run_settings.usage_wanted == settings.usage_wanted &&
                        run_plan.mode_label == plan.mode_label && run_plan.size_limit == plan.size_limit,
                    "a plain word changed the settings", input);
            continue;
        }
        switch (a[1]) {
        case 'M':
            // rfind from position 0 is a prefix test, which an empty value passes; the name must
            // still hold .STR.
            require(run_settings.strfile_name.find(".STR") != std::string::npos &&
                        run_settings.strfile_name.rfind(value, 0) == 0,
                    "string file name not taken from /M", input);
            break;
        case 'N':
            require(run_settings.strfile_number == reference_number(value), "/N not applied", input);
            break;
        case 'S': {
            // The limit is the number less one, but at least 1: 10 gives 9, while 1, 0 and 40000
            // (read as -25536) give 1.
            const int limit = reference_number(value) - 1;
            require(run_plan.size_limit == (limit <= 0 ? 1 : limit), "/S not applied", input);
            break;
        }
        case 'F':
            if (a.size() > 3) {
                // A .C anywhere in the value keeps it as it is: MAIN becomes MAIN.C, A.CPP stays.
                require(run_settings.single_file_name ==
                            (value.find(".C") == std::string::npos ? value + ".C" : value),
                        "single file name not taken from /F", input);
                require(run_plan.target_path.rfind(run_settings.source_dir + value, 0) == 0 &&
                            run_plan.target_path.find(".C") != std::string::npos,
                        "target path not in the source directory", input);
                require(run_plan.batch_run == 0, "single file run left as a batch", input);
            } else {
                // target_path must be empty here even when an earlier /F in the same input filled
                // it.
                require(run_plan.batch_run == 1 && run_plan.target_path.empty(), "/F without a name is no batch", input);
            }
            break;
        default:
            break;
        }
        require(run_plan.size_limit >= 1, "size limit below 1", input);
        require(run_settings.strfile_number >= -32768 && run_settings.strfile_number <= 32767,
                "string file number beyond 16 bits", input);
        // Both flags carry over between rounds, so the pair is checked against any order of
        // switches.
        require(!(run_plan.batch_run && run_plan.reinit_database), "batch and reinitialise at once", input);
    }
    return 0;
}
