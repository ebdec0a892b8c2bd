# Sourced: sets up Wine for running what the Windows build made, headless and quiet, in a
# prefix of its own under the build directory (made on first use with `wineboot -i`), and sets
# KALDERO_WINE to the program that runs a Windows executable.
# Usage: source scripts/wine-env.sh BUILD_DIR
wine_build_dir=$(realpath "$1")
export WINEPREFIX=$wine_build_dir/wineprefix
export WINEDEBUG=-all
# No display: Wine's windows (a message box, Mono's or Gecko's installer) must never wait for
# anyone; Mono and Gecko are not wanted.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree=;mshtml="
KALDERO_WINE=$(command -v wine || command -v wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >"$wine_build_dir/wineboot.log" 2>&1 || { cat "$wine_build_dir/wineboot.log"; exit 1; }
  # wineboot returns before the prefix is written out; the server's end says it is.
  wineserver -w
fi
# One server for the whole session (it stays until `wineserver -k`), and Wine's own background
# programs (services, devices, explorer) started now with nothing of ours open: started by the
# first test instead, they would inherit that test's output pipe and hold it open, so that the
# test seems to run until the server ends.
wineserver -p 2>/dev/null || true  # (a server already running is kept)
"$KALDERO_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
