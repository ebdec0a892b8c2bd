#!/usr/bin/env bash
# Renders the manual page as plain text with CR LF line ends, the manual of the Windows ZIP.
# Usage: packaging/render-manual.sh docs/kaldero.1 OUT.TXT
set -euo pipefail
groff -man -Tutf8 -P-c "$1" | col -bx | sed 's/$/\r/' >"$2.part"
mv "$2.part" "$2"
