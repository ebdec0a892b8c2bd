#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build and test KALDERO (Debian 12 and
# 13). As root it runs apt-get itself; otherwise through sudo.
set -euo pipefail

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
updated=0
install_missing() {
  local needed=() pkg
  for pkg in "$@"; do have_pkg "$pkg" || needed+=("$pkg"); done
  ((${#needed[@]})) || return 0
  if [ "$updated" -eq 0 ]; then as_root apt-get update -qq; updated=1; fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${needed[@]}"
}

# The build: compiler, CMake, terminfo, GoogleTest. The tests: tmux and python3 (the terminal
# test), groff and man-db (the manual page), dpkg-dev and binutils (the Debian package,
# dpkg-shlibdeps and strip), clang with nlohmann-json (the judge of converted C files, which
# reads clang's JSON AST). gettext gives xgettext, the peer bench/bench.py measures against.
install_missing cmake g++ make libgtest-dev libncurses-dev tmux python3 groff-base man-db \
  dpkg-dev binutils nlohmann-json3-dev clang gettext

# Windows: the MinGW-w64 cross compilers (the -posix ones, whose runtime has std::thread) for
# both targets, and Wine to run the tests of both builds and the ZIP: wine64 the 64-bit
# programs, wine32 (an i386 package, so the architecture is added first) the 32-bit ones.
# bsdextrautils gives col, which renders the ZIP's text manual with groff.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  updated=0
fi
install_missing g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 bsdextrautils

# The fuzz targets need clang's runtime libraries (libFuzzer, ASan, UBSan), packaged under the
# major version of the release's clang: 14 on Debian 12, 19 on Debian 13.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
  echo "install-deps.sh: cannot tell the version of clang" >&2
  exit 1
fi
install_missing "libclang-rt-${clang_major}-dev"
