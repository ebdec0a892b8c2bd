#!/usr/bin/env bash
# Cross-builds KALDERO for 64-bit and 32-bit Windows (the windows-x64 and windows-x86 presets,
# MinGW-w64), runs the 64-bit test suite under Wine with ctest (the toolchain makes Wine the
# tests' emulator) and checks the 64-bit ZIP. Wine runs headless, in a prefix of its own under
# build-win64; then the Windows build is compared with the Linux build (build/, made first by
# run-tests.sh) and killed at random moments. The 32-bit build is built, not run: Debian's
# 64-bit Wine runs 64-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mkdir -p build-win64
# Before the build: gtest_discover_tests lists each test program's tests under Wine.
source scripts/wine-env.sh build-win64
# The prefix's server goes with the run that started it, however the run ends.
trap 'wineserver -k 2>/dev/null || true' EXIT
for preset in windows-x64 windows-x86; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
done
cmake --build build-win64 -j"$jobs"
cmake --build build-win32 -j"$jobs" --target kaldero
# A test that fails is run once more, and fails the check only when it fails again: under Wine
# on a busy machine a test has failed once in 0.02 s, too soon for the test to have run at all,
# and passed in every run since (thousands, alone and 40 at once).
# Every failure, the first included, stays in the output above the summary.
ctest --test-dir build-win64 --output-on-failure -j"$jobs" --repeat until-pass:2
packaging/check-zip.sh build-win64
# The Windows build beside the Linux one: the same results on 50 random trees of the benchmark's
# generator, and a sound tree after each of 100 kills. KALDERO_WINDOWS_PARITY=0 leaves them out.
if [ "${KALDERO_WINDOWS_PARITY:-1}" != 0 ]; then
  cmake --build build -j"$jobs" --target kaldero wine_kill_test
  tests/windows/parity.py --linux build/kaldero --windows build-win64/kaldero.exe --wine "$KALDERO_WINE"
  KALDERO_KILL_EXE=build-win64/kaldero.exe KALDERO_KILL_RUNNER="$KALDERO_WINE" build/tests/windows/wine_kill_test
fi
