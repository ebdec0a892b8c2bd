#!/usr/bin/env bash
# Cross-builds KALDERO for 64-bit and 32-bit Windows (the windows-x64 and windows-x86 presets,
# MinGW-w64), runs both test suites under Wine with ctest (the toolchain makes Wine the tests'
# emulator) and checks both ZIPs. Wine runs headless, in a prefix of its own under each
# build directory; then the 64-bit build is compared with the Linux build (build/, made first by
# run-tests.sh) and killed at random moments.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mkdir -p build-win64 build-win32
# The prefixes' servers go with the run that started them, however the run ends.
trap 'for dir in build-win64 build-win32; do WINEPREFIX=$PWD/$dir/wineprefix wineserver -k 2>/dev/null || true; done' EXIT
# A test that fails is run once more, and fails the check only when it fails again: under Wine
# on a busy machine a test has failed once in 0.02 s, too soon for the test to have run at all,
# and passed in every run since (thousands, alone and 40 at once). Every failure, the first
# included, stays in the output above the summary.
for target in win32:windows-x86 win64:windows-x64; do
  dir=build-${target%%:*}
  # Before the build: gtest_discover_tests lists each test program's tests under Wine.
  source scripts/wine-env.sh "$dir"
  cmake --preset "${target#*:}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --repeat until-pass:2
done
packaging/check-zip.sh build-win64
packaging/check-zip.sh build-win32
# The Windows build beside the Linux one: the same results on 50 random trees of the benchmark's
# generator, and a sound tree after each of 100 kills. KALDERO_WINDOWS_PARITY=0 leaves them out.
if [ "${KALDERO_WINDOWS_PARITY:-1}" != 0 ]; then
  cmake --build build -j"$jobs" --target kaldero wine_kill_test
  tests/windows/parity.py --linux build/kaldero --windows build-win64/kaldero.exe --wine "$KALDERO_WINE"
  KALDERO_KILL_EXE=build-win64/kaldero.exe KALDERO_KILL_RUNNER="$KALDERO_WINE" build/tests/windows/wine_kill_test
fi
