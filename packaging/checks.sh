# Sourced by the package checks (check-package.sh, check-zip.sh): counting and reporting checks,
# and what both packages' runs on the sample tree must show. Needs $work, a scratch directory.
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts and reports the outcome
  local what=$1
  shift
  if "$@" >"$work/last.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok     $what"
  else
    failed=$((failed + 1))
    echo "FAILED $what"
    sed 's/^/       | /' "$work/last.out"
  fi
}
checks_summary() {  # checks_summary NAME: the count; fails when a check failed
  echo "$1: $passed of $((passed + failed)) passed"
  ((failed == 0))
}

readme_links_resolve() {  # readme_links_resolve DIR: every link of DIR/README.md to a file of its own leads to a file there
  local link
  for link in $(grep -o '](\([^)#:]*\))' "$1/README.md" | sed 's/^](//; s/)$//'); do
    [ -e "$1/$link" ] || { echo "README.md links to $link, which is not there"; return 1; }
  done
}

sample_converted() {  # sample_converted TREE: an /A run converted the sample tree
  local tree=$1 f
  for f in BBSUTL MSGBASE NEWUSER SYSOPF CHAT; do
    [ -f "$tree/SRC/$f.ORG" ] || { echo "no backup SRC/$f.ORG"; return 1; }
  done
  grep -q 'get_stringx(4,' "$tree/SRC/NEWUSER.C" || { echo "NEWUSER.C was not rewritten"; return 1; }
  [ "$(stat -c %s "$tree/MODS.STR")" -gt "$(stat -c %s "$tree/GFILES/MODS.STR")" ] ||
    { echo "MODS.STR did not grow"; return 1; }
  grep -q "Finished processing CHAT.C." "$tree/KALDERO.LOG"
}
