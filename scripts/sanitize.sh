#!/usr/bin/env bash
# Builds KALDERO and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite there. Any compiler warning or sanitizer report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KALDERO_ASAN_BUILD:-build-asan}
jobs=$(nproc)

# A warning fails this build too, as it does the plain one.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDERO_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# The real program runs as a child of many tests and inherits these, so a finding there fails
# its test too. halt_on_error turns UBSan's reports (which otherwise only print) into failures.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
