#!/usr/bin/env bash
# Builds KALDERO, copies the sample BBS tree to a fresh temporary directory and converts it:
# a first run (which records the file dates), then a run over all files of the pick list.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kaldero
tree=$(mktemp -d /tmp/kaldero-sample-XXXXXX)
cp -r sample/. "$tree"
cd "$tree"
set +e
"$OLDPWD/build/kaldero" /A; first=$?
"$OLDPWD/build/kaldero" /A; second=$?
set -e
echo
echo "First run exit code $first (1: CFILES.DAT created), second run exit code $second."
echo "Results in $tree:"
echo "  SRC/*.C     the converted sources (each old version kept as SRC/*.ORG)"
echo "  MODS.STR    the string file the literals went into"
echo "  KALDERO.LOG every message of both runs"
echo "  CFILES.DAT  the recorded file dates"
