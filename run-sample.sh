#!/usr/bin/env bash
# Builds KALDERO, copies the sample BBS tree to a fresh temporary directory and makes there the
# runs of an operator's week in the order of the README's everyday workflow: the first run (/I,
# which records the file dates), the conversion of all files of the pick list (/A), an edit of
# one source followed by an everyday run (/F, which converts exactly that file), and a report
# before building the BBS (/R /A).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kaldero
tree=$(mktemp -d /tmp/kaldero-sample-XXXXXX)
cp -r sample/. "$tree"
cd "$tree"
set +e
"$OLDPWD/build/kaldero" /I; first=$?
"$OLDPWD/build/kaldero" /A; second=$?
# DOS keeps file times in two-second steps: the edit must fall into a later one.
sleep 2
printf 'void sysop_note(void)\r\n{\r\n  pl("Edited after the first conversion");\r\n}\r\n' >> SRC/SYSOPF.C
"$OLDPWD/build/kaldero" /F; third=$?
"$OLDPWD/build/kaldero" /R /A; fourth=$?
set -e
echo
echo "Exit codes: /I $first, /A $second, /F after editing"
echo "SRC/SYSOPF.C $third, /R /A $fourth."
echo "Results in $tree:"
echo "  SRC/*.C     the converted sources (each old version kept as SRC/*.ORG)"
echo "  MODS.STR    the string file the literals went into"
echo "  KALDERO.LOG every message of the four runs"
echo "  CFILES.DAT  the recorded file dates"
