#!/usr/bin/env bash
# Long run, on demand and never part of the tests: the real program under
# Wine with the simulated host and a PulseAudio null sink, first in PELOX mode
# (4 ms ticks, feedback switching every three seconds), then the same time in
# progressive mode. Once a minute it samples the process's working set,
# private bytes, kernel handles, GDI and USER objects (lvctl stats), and at
# the end prints the first and last figures and the largest growth after the
# first minute's warm-up.
#   scripts/soak.sh [minutes per mode, default 10]
set -euo pipefail
source "$(dirname "$0")/common.sh"
MINUTES=${1:-10}

ensure_packages
cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$BUILD/win64" -j"$(nproc)" --target lumaveil quorvane lvctl >/dev/null

SOAK="$BUILD/soak"
rm -rf "$SOAK"
mkdir -p "$SOAK"
cp "$BUILD/win64/bin/lumaveil.exe" "$BUILD/win64/bin/quorvane.dll" "$BUILD/win64/bin/lvctl.exe" "$SOAK/"
# A prefix and a sound server of its own, so that the tests can run meanwhile.
start_xvfb
prepare_wine "$BUILD/soak-wineprefix"
start_null_sink "$SOAK/pulse"
trap 'stop_null_sink; stop_wine; stop_xvfb' EXIT

lvctl() { "$WINE64" "$SOAK/lvctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

# soak NAME SETTINGS SESSION [CONTROLS TO PRESS...]
soak() {
  local name="$1" settings="$2" session="$3"
  shift 3
  rm -f "$SOAK"/lumaveil.pid
  printf '%b' "$settings" >"$SOAK/lumaveil.ini"
  printf '%b' "$session" >"$SOAK/quorvane-session.txt"
  (cd "$SOAK" && QUORVANE_SIM_LOG=NUL "$WINE64" lumaveil.exe >/dev/null 2>&1) &
  local program=$!
  lvctl wait 30 >/dev/null
  for control in "$@"; do
    lvctl press "$control" >/dev/null
    sleep 1
  done
  echo "== $name: $MINUTES minutes"
  local samples="$SOAK/$name.samples"
  : >"$samples"
  for minute in $(seq "$MINUTES"); do
    sleep 60
    local line
    line=$(lvctl stats 5) || { echo "   the program is gone after $minute minutes" >&2; return 1; }
    echo "   minute $minute: $line"
    echo "$line" >>"$samples"
  done
  lvctl exit >/dev/null
  wait "$program" || true
  awk -v name="$name" '
    { for (i = 1; i < NF; i += 2) { v[NR, $i] = $(i + 1); keys[$i] = 1 } }
    END {
      for (k in keys) {
        growth = 0
        for (r = 2; r <= NR; r++) if (v[r, k] - v[1, k] > growth) growth = v[r, k] - v[1, k]
        printf "   %-16s first %8d  last %8d  largest growth after minute 1: %d\n", k, v[1, k], v[NR, k], growth
      }
    }' "$samples"
}

soak pelox '[General]\r\nAutoFade=0\r\n' 'version 3 6 4\nsystem 1\nevery 3000 feedback 1 2\n' \
  btnSetup CheckPELOX btnSetup
soak progressive '[General]\r\nProgressiveFeedback=1\r\nDisplayStatistics=1\r\n' \
  'version 3 6 4\nsystem 1\nchannel 3 sine 10 5 4000\n'
