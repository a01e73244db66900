#!/usr/bin/env bash
# Cross-compiles the reader link and its tests for 64-bit Windows with
# mingw-w64 and runs every test executable under Wine, in a private Wine
# prefix, with a folder mapped as a removable drive for the drive search and,
# when run as root, a drive too small for an image. Everything it makes
# stays in build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -ne 0 ]; then
  echo "usage: scripts/test-windows.sh" >&2
  exit 2
fi

scripts/install-deps.sh mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64

find_tool() {
  local candidate
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
    if command -v "$candidate" >/dev/null 2>&1; then command -v "$candidate"; return 0; fi
  done
  echo "test-windows: none of $* found" >&2
  return 1
}
wine=$(find_tool wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64)
wineserver=$(find_tool wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver)

build_dir=$PWD/build-windows
cmake -S . -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DDUMPER_BUILD_GUI=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

# A quiet, headless Wine of our own: no display, no Mono or Gecko installers.
# Wine turns file names into Unix ones in the locale's character set, so it
# needs a UTF-8 locale, which a bare environment (cron, a container) lacks;
# C.UTF-8 comes with every Debian system.
export WINEPREFIX=$build_dir/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

small_drive_folder=$build_dir/wine-small-drive
# Also takes off a mount that a run which was killed left behind, and one
# mounted over another.
unmount_small_drive() {
  while mountpoint -q "$small_drive_folder" 2>/dev/null; do
    umount --lazy "$small_drive_folder" || return 0
  done
}
trap '"$wineserver" -k >/dev/null 2>&1 || true; unmount_small_drive' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi

# Drive X: is a fresh folder that Wine reports as removable (its "floppy" kind).
drive_folder=$build_dir/wine-drive
rm -rf "$drive_folder"
mkdir -p "$drive_folder"
ln -sfn "$drive_folder" "$WINEPREFIX/dosdevices/x:"
if ! grep -q '^"x:"="floppy"' "$WINEPREFIX/system.reg"; then
  "$wine" reg add 'HKLM\Software\Wine\Drives' /v x: /t REG_SZ /d floppy /f >/dev/null 2>&1
  # Wine reads the drive kinds when it starts: let this session end first.
  "$wineserver" -w
fi
export DUMPER_WINE_DRIVE='X:\'

# Drive Y: is a 64 KiB tmpfs, where an image does not fit, so that a save
# meets a full medium. Only root may mount it; without it Y: is not mapped
# and the tests that need it are skipped.
unset DUMPER_WINE_SMALL_DRIVE
unmount_small_drive
rm -f "$WINEPREFIX/dosdevices/y:"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$small_drive_folder"
  if mount -t tmpfs -o size=64k,mode=0755 tmpfs "$small_drive_folder"; then
    ln -sfn "$small_drive_folder" "$WINEPREFIX/dosdevices/y:"
    export DUMPER_WINE_SMALL_DRIVE='Y:\'
  else
    echo "test-windows: no tmpfs could be mounted for the small drive Y:" >&2
  fi
fi

# ctest lists each executable's cases by running it, and waits until its
# output closes. A Wine process that has to start the Wine server and Wine's
# own services hands its output on to them, and they live on for a while
# after it: start them first, for the whole run, away from that output.
# A server that is still running from before serves as well.
"$wineserver" -p 2>/dev/null || true
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null ||
  echo "test-windows: Wine's services did not start ahead of the tests" >&2

if ! ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"; then
  # Once, on a freshly made prefix, a test process failed to start at all
  # (no output, 0.00 s). Run what failed once more, verbosely, so that a
  # start-up hiccup of Wine is told apart from a failing test.
  echo "test-windows: running the failed tests once more under Wine"
  ctest --test-dir "$build_dir" --rerun-failed --output-on-failure -V
fi
