#!/usr/bin/env bash
# Runs inside the virtual machine of scripts/test-win32.sh, which shares the
# work tree at this script's ../ and names the step and the CPU (kvm or tcg):
#   prefix  makes the Wine prefix on the VM's disk, once, with the image;
#   tests   runs the 32-bit build's suites under the VM's Wine, printing the
#           step lines, and leaves its counts as "passed failed skipped" in
#           build/test-logs-win32/vm-counts.
set -uo pipefail
source "$(dirname "$0")/common.sh"

LOGS="$BUILD/test-logs-win32"
# The VM's own disk holds the Wine prefix, the null sink's sockets and a
# copy of the programs, which Wine maps from there.
BUILD=/root/build
mkdir -p "$BUILD"

if [ "${1:-}" = prefix ]; then
  # The run's prefix, and the one of the two-screen tests.
  for prefix in "$BUILD/wineprefix" "$BUILD/wineprefix-two-screens"; do
    prepare_wine "$prefix" || exit 1
    # The prefix holds copies of Wine's DLLs: links instead, with the freed
    # blocks handed back to the image file, save more than a gigabyte.
    hardlink -c -q /usr/lib/x86_64-linux-gnu/wine "$WINEPREFIX"
  done
  fstrim /
  exit 0
fi

passed=0
failed=0
skipped=0
if [ "${2:-}" = tcg ]; then
  # Read by the tests whose bounds on tick rates an emulated CPU cannot meet.
  export LUMAVEIL_EMULATED_CPU=1
  echo "   emulated CPU: LUMAVEIL_EMULATED_CPU=1 loosens the tests' bounds on how fast ticks come"
fi
mkdir -p "$BUILD/win32"
cp -r "$ROOT/build/win32/bin" "$BUILD/win32/"
bin="$BUILD/win32/bin"
if start_xvfb && prepare_wine; then
  run_gtest unit "$WINE64" "$bin/unit_tests.exe"
  run_windows_tests "$bin"
else
  failed=$((failed + 1))
fi
stop_wine
stop_xvfb
echo "$passed $failed $skipped" >"$LOGS/vm-counts"
