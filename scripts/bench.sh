#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine, with a PulseAudio null sink as
# the audio device. Prints what they measure; asserts nothing.
#   scripts/bench.sh [volume calls] [seconds per tick measurement]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
configure_build "$BUILD/native" >/dev/null
echo "== Progressive audio, per step (native)"
"$BUILD/native/bin/progressive_bench"

cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$BUILD/win64" -j"$(nproc)" --target volume_bench tick_bench quorvane >/dev/null
start_xvfb
prepare_wine
start_null_sink
trap 'stop_null_sink; stop_wine; stop_xvfb' EXIT

echo "== SetVolume, per call"
"$WINE64" "$BUILD/win64/bin/volume_bench.exe" "${1:-2000}" 2>/dev/null

echo "== Timer1: delivered intervals in ms (ratio to the asked interval)"
QUORVANE_SIM_SCRIPT="$("$WINE64" winepath -w "$ROOT/bench/tick_session.txt" 2>/dev/null)" \
QUORVANE_SIM_LOG="$("$WINE64" winepath -w "$BUILD/tick-bench-host.log" 2>/dev/null)" \
  "$WINE64" "$BUILD/win64/bin/tick_bench.exe" "${2:-5}" 2>/dev/null
