#!/usr/bin/env bash
# Builds the Debian package of KALDERO and checks it as a user would meet it: the files it
# holds, its dependencies, an install with dpkg, the installed program run on the installed
# sample tree (a first run, an all-files run and a report), `man kaldero`, and the removal.
#
# Usage: packaging/check-package.sh [BUILD_DIR]     (default: build, as run-tests.sh makes it)
#
# As root (as in CI) the package is installed into the system with dpkg -i and removed with
# dpkg -r afterwards. Otherwise, or when a kaldero package is installed already (which this
# script must not disturb), it is unpacked into a temporary root with dpkg-deb -x instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build}")

work=$(mktemp -d /tmp/kaldero-package-XXXXXX)
source packaging/checks.sh
installed_by_us=0
cleanup() {
  if ((installed_by_us)); then dpkg -r kaldero >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" -j"$(nproc)" --target kaldero kaldero_manpage >/dev/null
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/out/kaldero_*.deb)
echo "package $(basename "$deb")"

# --- cmake --install lays out the same tree under any prefix --------------------------------
cmake --install "$build" --prefix "$work/prefix" >/dev/null
has_files() {  # has_files ROOT: the installed layout
  local root=$1
  for f in bin/kaldero share/man/man1/kaldero.1.gz share/doc/kaldero/README.md \
           share/doc/kaldero/docs/file-formats.md share/doc/kaldero/docs/architecture.md \
           share/doc/kaldero/sample/KALDERO.CFG \
           share/doc/kaldero/sample/STR_FILE.LST share/doc/kaldero/sample/GFILES/MODS.STR \
           share/doc/kaldero/sample/SRC/BBSUTL.C; do
    [ -f "$root/$f" ] || { echo "missing $root/$f"; return 1; }
  done
  [ -x "$root/bin/kaldero" ] || { echo "$root/bin/kaldero is not executable"; return 1; }
  # Every link of the installed README to a file of its own leads to an installed file.
  readme_links_resolve "$root/share/doc/kaldero"
}
check "cmake --install puts program, manual page, README and sample under the prefix" \
  has_files "$work/prefix"

# --- the package's contents and dependencies ------------------------------------------------
dpkg-deb -x "$deb" "$work/unpacked"
check "the package holds the same files under /usr" has_files "$work/unpacked/usr"

# Every shared library the program needs must come from a package named in Depends.
depends_cover_libraries() {
  local depends needed lib path pkg
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  needed=$(objdump -p "$work/unpacked/usr/bin/kaldero" | awk '$1 == "NEEDED" {print $2}')
  [ -n "$needed" ] || { echo "no NEEDED entries found"; return 1; }
  for lib in $needed; do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
    [ -n "$path" ] || { echo "$lib: not found on this system"; return 1; }
    pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1) ||
      pkg=$(dpkg -S "$(realpath "$path")" | head -1 | cut -d: -f1)
    echo "$lib -> $pkg"
    tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$pkg" ||
      { echo "$pkg is not in Depends"; return 1; }
  done
}
check "Depends names the package of every shared library the program links" \
  depends_cover_libraries

# --- install ---------------------------------------------------------------------------------
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' kaldero 2>/dev/null | grep -q installed
then
  mode=system
  # Minimal images may exclude documentation from installs; this package's own must stay.
  installed_by_us=1
  check "dpkg -i installs the package with its dependencies satisfied" \
    dpkg -i --path-include='/usr/share/man/man1/kaldero.1.gz' \
      --path-include='/usr/share/doc/kaldero/*' "$deb"
  root=/usr
else
  mode=unpacked
  echo "note: not root or kaldero already installed: using the unpacked tree, not dpkg -i"
  deps_installed() {
    local dep
    for dep in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | awk '{print $1}'); do
      dpkg-query -W -f='${Status}\n' "$dep" | grep -q "install ok installed" ||
        { echo "$dep is not installed"; return 1; }
    done
  }
  check "every dependency is installed on this system" deps_installed
  root=$work/unpacked/usr
fi

# --- the installed program on the installed sample tree -------------------------------------
tree=$work/tree
cp -r "$root/share/doc/kaldero/sample" "$tree"
run_installed() {  # run_installed EXPECTED_CODE SWITCHES...
  local expected=$1 code=0
  shift
  # A run of the sample takes well under a second; a hang must fail the check, not CI.
  (cd "$tree" && timeout -s KILL 60 "$root/bin/kaldero" "$@" >"$work/run.out" 2>&1) || code=$?
  cat "$work/run.out"
  [ "$code" -eq "$expected" ] || { echo "exit code $code, expected $expected"; return 1; }
}
check "installed kaldero /I records the dates (exit 0)" run_installed 0 /I
check "installed kaldero /A converts the pick list (exit 0)" run_installed 0 /A
check "the sources are rewritten, backed up as .ORG and the string file grew" sample_converted "$tree"
check "installed kaldero /R /A reports on the converted tree (exit 0)" run_installed 0 /R /A
check "the report finds no reference without a string" \
  grep -q "There was no missing STR lines" "$tree/KALDERO.LOG"

# --- the manual page --------------------------------------------------------------------------
show_manual() {
  local text
  if [ "$mode" = system ]; then
    [ "$(man -w kaldero)" = /usr/share/man/man1/kaldero.1.gz ] || { man -w kaldero; return 1; }
    text=$(MANPAGER=cat MANWIDTH=80 man kaldero 2>&1)
  else
    text=$(MANPAGER=cat MANWIDTH=80 man -l "$root/share/man/man1/kaldero.1.gz" 2>&1)
  fi
  grep -q "kaldero - move the string literals" <<<"$text" &&
    grep -q "EXIT STATUS" <<<"$text" && grep -q "KALDERO_DRIVE_" <<<"$text" ||
    { echo "$text" | head -20; return 1; }
}
check "man kaldero shows the installed page" show_manual

# --- removal ----------------------------------------------------------------------------------
if [ "$mode" = system ]; then
  removed() {
    dpkg -r kaldero
    installed_by_us=0
    [ ! -e /usr/bin/kaldero ] || { echo "/usr/bin/kaldero is still there"; return 1; }
    [ ! -e /usr/share/man/man1/kaldero.1.gz ] || { echo "the manual page is still there"; return 1; }
    [ ! -e /usr/share/doc/kaldero ] || { echo "/usr/share/doc/kaldero is still there"; return 1; }
  }
  check "dpkg -r removes every installed file" removed
fi

checks_summary "package checks"
