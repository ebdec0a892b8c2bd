/*
 * Hands the arguments to kaldero_main and exits with its result.
 */
#include "driver/run_sequence.h"

int main(int argc, char** argv) { return kaldero::kaldero_main(argc, argv); }
