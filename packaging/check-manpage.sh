#!/usr/bin/env bash
# Checks the manual page: groff reads it without a warning, man shows it, and it documents
# what the program really has: every switch of the usage screen, the files it reads and
# writes, its exit codes and environment, and examples of the three kinds of run.
#
# Usage: packaging/check-manpage.sh KALDERO_BINARY [MANPAGE]   (default: docs/kaldero.1)
set -euo pipefail
kaldero=$(realpath "$1")
page=$(realpath "${2:-$(dirname "$0")/../docs/kaldero.1}")
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff exited with $?"
[ -z "$warnings" ] || fail "groff warns: $warnings"

text=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>&1 | col -bx)
# The text of one section: from its heading to the next heading (a line starting at column 1).
section() { awk -v name="$1" '/^[A-Z]/ {on = ($0 == name); next} on' <<<"$text"; }

for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" "What the BBS needs" ENVIRONMENT NOTES \
               EXAMPLES; do
  [ -n "$(section "$heading")" ] || fail "no section $heading"
done

# The switches the program itself lists on its usage screen, each an item of OPTIONS.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
usage=$(cd "$scratch" && "$kaldero" /? 2>&1) || true
switches=$(grep -o '/[A-Z?]' <<<"$usage" | sort -u)
[ "$(wc -w <<<"$switches")" -ge 9 ] || fail "the usage screen lists only: $switches"
options=$(section OPTIONS)
for s in $switches '/?'; do
  grep -qE "^ {7}$(sed 's/[?]/[?]/' <<<"$s")([: ]|$)" <<<"$options" || fail "OPTIONS has no item $s"
done

files=$(section FILES)
for f in KALDERO.CFG STR_FILE.LST STR_STRS.EXC STR_CHRS.EXC STR_FUNC.EXC CFILES.DAT KALDERO.LOG \
         MODS.STR KD_hhmm.STR .ORG .TMP; do
  grep -qF "$f" <<<"$files" || fail "FILES does not name $f"
done

exits=$(section "EXIT STATUS")
for code in 0 1 2; do
  grep -qE "^ {7}$code( |$)" <<<"$exits" || fail "EXIT STATUS has no item $code"
done

environment=$(section ENVIRONMENT)
for v in KALDERO_DRIVE_X KALDERO_SCREEN_DUMP NO_COLOR TERM; do
  grep -qE "^ {7}$v( |$)" <<<"$environment" || fail "ENVIRONMENT has no item $v"
done

examples=$(section EXAMPLES)
for e in "kaldero /I" "kaldero /A" "kaldero /F" "kaldero /R /A"; do
  grep -qE "^ {7}$e( |$)" <<<"$examples" || fail "EXAMPLES has no item $e"
done

if ((failures)); then
  echo "$failures problem(s) in $page"
  exit 1
fi
echo "manual page $page: checked"
