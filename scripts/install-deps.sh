#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build and test KALDERO.
set -euo pipefail

needed=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# dpkg-dev gives dpkg-shlibdeps, which works out the Debian package's dependencies.
# clang and its runtime libraries build the fuzz targets (libFuzzer, ASan, UBSan); the tests also
# run clang to judge converted C files, reading its JSON AST with nlohmann-json.
for pkg in cmake g++ make libgtest-dev libncurses-dev pkg-config gettext tmux python3 groff-base man-db \
  dpkg-dev binutils nlohmann-json3-dev \
  clang libclang-rt-14-dev; do
  have_pkg "$pkg" || needed+=("$pkg")
done
if ((${#needed[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${needed[@]}"
fi
