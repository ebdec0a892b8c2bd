#!/usr/bin/env bash
# Cross-builds KALDERO for 64-bit and 32-bit Windows (the windows-x64 and windows-x86 presets,
# MinGW-w64), runs the 64-bit test suite under Wine with ctest (the toolchain makes Wine the
# tests' emulator) and checks the 64-bit ZIP. Wine runs headless, in a prefix of its own under
# build-win64. The 32-bit build is built, not run: Debian's 64-bit Wine runs 64-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mkdir -p build-win64
# Before the build: gtest_discover_tests lists each test program's tests under Wine.
source scripts/wine-env.sh build-win64
for preset in windows-x64 windows-x86; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
done
cmake --build build-win64 -j"$jobs"
cmake --build build-win32 -j"$jobs" --target kaldero
ctest --test-dir build-win64 --output-on-failure -j"$jobs"
packaging/check-zip.sh build-win64
# The prefix's server goes with the run that started it.
wineserver -k || true
