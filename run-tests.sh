#!/usr/bin/env bash
# Builds KALDERO and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
# A warning in the program or its tests fails the build here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The Debian package: built, installed (dpkg -i as root), run on its sample tree, removed.
packaging/check-package.sh build
# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then a bounded
# round of every fuzz target (FUZZ_SECONDS each). KALDERO_QUICK=1 stops after the plain suite.
if [ "${KALDERO_QUICK:-0}" != 1 ]; then
  scripts/sanitize.sh
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh
fi
# Windows: both targets cross-built, the 64-bit suite and the ZIP run under Wine, the Windows
# build compared with this one and killed at random moments. KALDERO_WINDOWS=0 leaves them out.
if [ "${KALDERO_QUICK:-0}" != 1 ] && [ "${KALDERO_WINDOWS:-1}" != 0 ]; then
  scripts/windows-check.sh
fi
