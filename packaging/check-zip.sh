#!/usr/bin/env bash
# Builds the Windows ZIP of KALDERO and checks it as a sysop would meet it: the files it holds,
# then kaldero.exe run from the unpacked folder, under Wine, on a copy of its sample tree (a
# first run, an all-files run and a report).
#
# Usage: packaging/check-zip.sh [BUILD_DIR]     (default: build-win64, the windows-x64 preset)
#
# Wine runs headless in a prefix of its own under BUILD_DIR (made on first use), quietly.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-win64}")

work=$(mktemp -d /tmp/kaldero-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT
source packaging/checks.sh

source scripts/wine-env.sh "$build"

cmake --build "$build" -j"$(nproc)" --target kaldero kaldero_manual_text >/dev/null
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
zip=$(ls "$work"/out/kaldero-*-win*.zip)
echo "package $(basename "$zip")"
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$(basename "$zip" .zip)

has_files() {
  local f
  for f in kaldero.exe KALDERO.TXT README.md docs/file-formats.md docs/architecture.md \
           sample/KALDERO.CFG sample/STR_FILE.LST sample/GFILES/MODS.STR sample/SRC/BBSUTL.C; do
    [ -f "$folder/$f" ] || { echo "missing $f"; return 1; }
  done
  # Every link of the README to a file of its own leads to a file of the ZIP.
  readme_links_resolve "$folder"
}
check "the ZIP holds kaldero.exe, the manual, README, the documents and the sample tree" has_files
check "the sample tree is as in the source tree, DOS line ends and all" diff -r sample "$folder/sample"
manual_is_text() {
  grep -q "kaldero - move the string literals" "$folder/KALDERO.TXT" &&
    grep -q "EXIT STATUS" "$folder/KALDERO.TXT" &&
    # Plain text for Notepad: CR LF line ends, no backspace overstrikes left.
    [ "$(grep -c $'\r$' "$folder/KALDERO.TXT")" -eq "$(wc -l <"$folder/KALDERO.TXT")" ] &&
    ! grep -q $'\b' "$folder/KALDERO.TXT"
}
check "the manual is plain text with CR LF line ends" manual_is_text
runs_alone() {  # no MinGW runtime DLL beside it: only system DLLs are imported
  local dlls
  dlls=$(objdump -p "$folder/kaldero.exe" | awk '/DLL Name:/ {print $3}')
  echo "imports: $dlls"
  grep -qi '^kernel32\.dll$' <<<"$dlls" || { echo "no import table read"; return 1; }
  ! grep -viE '^(kernel32|user32|shell32|advapi32|msvcrt|ucrtbase|ws2_32|api-ms-win-.*)\.dll$' <<<"$dlls"
}
check "kaldero.exe imports only system DLLs" runs_alone

tree=$work/tree
cp -r "$folder/sample" "$tree"
run_exe() {  # run_exe EXPECTED_CODE SWITCHES...: kaldero.exe of the ZIP in the tree, under Wine
  local expected=$1 code=0
  shift
  (cd "$tree" && timeout -s KILL 120 "$KALDERO_WINE" "$folder/kaldero.exe" "$@" >"$work/run.out" 2>&1) ||
    code=$?
  cat "$work/run.out"
  [ "$code" -eq "$expected" ] || { echo "exit code $code, expected $expected"; return 1; }
}
check "kaldero.exe /I records the dates (exit 0)" run_exe 0 /I
check "kaldero.exe /A converts the pick list (exit 0)" run_exe 0 /A
log_in_crlf() {  # the log is written as on DOS: every line ends in CR LF
  [ "$(grep -c $'\r$' "$tree/KALDERO.LOG")" -eq "$(wc -l <"$tree/KALDERO.LOG")" ]
}
check "the sources are rewritten, backed up as .ORG and the string file grew" sample_converted "$tree"
check "KALDERO.LOG ends its lines in CR LF" log_in_crlf
check "kaldero.exe /R /A reports on the converted tree (exit 0)" run_exe 0 /R /A
check "the report finds no reference without a string" \
  grep -q "There was no missing STR lines" "$tree/KALDERO.LOG"

checks_summary "zip checks"
