/*
 * Copies argv[0] through argv[argc - 1] into strings, leaving out the terminating null pointer.
 */
#include "platform/program_start.h"

namespace kaldero::platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace kaldero::platform
