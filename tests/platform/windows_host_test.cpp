// What only the Windows host does: the speaker's wait through Beep, and the arguments read from
// the system's UTF-16 command line.
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <array>
#include <chrono>
#include <string>

#include "platform/host_seams.h"
#include "platform/program_start.h"

namespace kaldero::platform {
namespace {

TEST(WindowsSpeaker, ABeepTakesItsWholeLengthWhateverBeepDoes) {
    constexpr std::array<int, 4> beep = {1500, 1000, 1500, 1000};
    const auto begin = std::chrono::steady_clock::now();
    sound_tones(beep, 100);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // The tick count the wait is measured by goes in steps of up to 16 ms.
    EXPECT_GE(waited.count(), 384);
    EXPECT_LT(waited.count(), 1500);
}

// The child's half of the next test: its arguments as program_arguments gives them, as its
// exit code (the bytes of the last argument, summed and checked).
TEST(WindowsArguments, DISABLED_ChildReportsItsLastArgument) {
    const std::vector<std::string> arguments = program_arguments(__argc, __argv);
    const std::string& last = arguments.back();
    // "Bj\x94rn" is "Björn" in code page 437.
    ExitProcess(last == std::string("Bj\x94rn \x81\xE1?") ? 7 : 8);
}

TEST(WindowsArguments, AccentedArgumentsAreTheTreesCodePage437Bytes) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // A character code page 437 lacks (the euro sign) becomes '?'.
    std::wstring command = std::wstring(L"\"") + self +
                           L"\" --gtest_also_run_disabled_tests"
                           L" --gtest_filter=WindowsArguments.DISABLED_ChildReportsItsLastArgument"
                           L" \"Bj\u00F6rn \u00FC\u00DF\u20AC\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    WaitForSingleObject(child.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(code, 7u);
}

TEST(WindowsArguments, TheStandardStreamsWriteLineEndsAsTheyAre) {
    _setmode(_fileno(stdout), _O_TEXT);
    (void)program_arguments(__argc, __argv);
    // _setmode gives back the mode it replaces.
    for (FILE* stream : {stdout, stderr}) EXPECT_EQ(_setmode(_fileno(stream), _O_BINARY), _O_BINARY);
}

}  // namespace
}  // namespace kaldero::platform
#endif
