#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
    // The arguments as the bytes of the tree (on Windows read again from the system's command
    // line); kaldero_main reads them as C strings.
    std::vector<std::string> arguments = kaldero::platform::program_arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return kaldero::kaldero_main(static_cast<int>(arguments.size()), pointers.data());
}
