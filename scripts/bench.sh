#!/usr/bin/env bash
# Builds and runs the benchmarks, under Wine with a PulseAudio null sink as
# the audio device (a prefix and a sound server of their own, so that the
# tests can run meanwhile). Prints what they measure; asserts nothing.
#   scripts/bench.sh [volume calls] [seconds per tick measurement]
#                    [seconds per CPU measurement] [start-up runs]
#                    [seconds per insisting-window measurement]
#                    [ms between that window's re-assertions] [its rounds]
# LUMAVEIL_BENCH_BEFORE=path/to/lumaveil.exe (a 64-bit build of an earlier
# commit) adds it to the start-up runs, interleaved, and to the PELOX CPU.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BIN="$BUILD/win64/bin"

ensure_packages
configure_build "$BUILD/native" >/dev/null
echo "== Progressive audio, per step (native)"
"$BUILD/native/bin/progressive_bench"

cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$BUILD/win64" -j"$(nproc)" --target volume_bench tick_bench lumaveil lumaveil_full_cycle \
  quorvane lvctl bare_window floor startup_bench insisting_window >/dev/null
start_xvfb
prepare_wine "$BUILD/bench-wineprefix"
start_null_sink "$BUILD/bench-pulse"
trap 'stop_null_sink; stop_wine; stop_xvfb' EXIT

# Start-up goes first: after the other benchmarks' thousands of full
# endpoint cycles the sound server was seen slow to answer the overlay's
# first volume call for a while.
echo "== Start-up: from process start to the panel shown, against a bare window and the floor"
# The floor (bench/floor.cpp) does only what any program must to show what
# Lumaveil shows at start-up: the host's five functions, the 22 keys, a
# layered topmost window, a panel with the four run-mode controls.
STARTUP="$BUILD/startup-bench"
rm -rf "$STARTUP"
mkdir -p "$STARTUP/bare" "$STARTUP/floor" "$STARTUP/lumaveil" "$STARTUP/before"
BEFORE=()
if [ -n "${LUMAVEIL_BENCH_BEFORE:-}" ]; then
  x86_64-w64-mingw32-strip -o "$STARTUP/before/lumaveil_before.exe" "$LUMAVEIL_BENCH_BEFORE"
  BEFORE=("$("$WINE64" winepath -w "$STARTUP/before/lumaveil_before.exe" 2>/dev/null)" LumaveilPanel)
fi
# As shipped: stripped.
x86_64-w64-mingw32-strip -o "$STARTUP/bare/bare_window.exe" "$BIN/bare_window.exe"
x86_64-w64-mingw32-strip -o "$STARTUP/floor/floor.exe" "$BIN/floor.exe"
x86_64-w64-mingw32-strip -o "$STARTUP/lumaveil/lumaveil.exe" "$BIN/lumaveil.exe"
for folder in floor lumaveil before; do
  cp "$BIN/quorvane.dll" "$STARTUP/$folder/"
  printf '[General]\r\nAutoFade=0\r\n' >"$STARTUP/$folder/lumaveil.ini"
  printf 'version 3 6 4\nsystem 1\nevery 3000 feedback 1 2\n' >"$STARTUP/$folder/quorvane-session.txt"
done
for exe in "$STARTUP/bare/bare_window.exe" "$STARTUP/floor/floor.exe" "$STARTUP/lumaveil/lumaveil.exe"; do
  printf '%-22s %8d bytes stripped\n' "$(basename "$exe")" "$(stat -c %s "$exe")"
done
QUORVANE_SIM_LOG=NUL "$WINE64" "$BIN/startup_bench.exe" "${4:-31}" \
  "$("$WINE64" winepath -w "$STARTUP/bare/bare_window.exe" 2>/dev/null)" BareWindow \
  "$("$WINE64" winepath -w "$STARTUP/floor/floor.exe" 2>/dev/null)" FloorPanel \
  "$("$WINE64" winepath -w "$STARTUP/lumaveil/lumaveil.exe" 2>/dev/null)" LumaveilPanel "${BEFORE[@]}" 2>/dev/null

echo "== SetVolume, per call"
"$WINE64" "$BIN/volume_bench.exe" "${1:-2000}" 2>/dev/null

echo "== Timer1: delivered intervals in ms (ratio to the asked interval)"
QUORVANE_SIM_SCRIPT="$("$WINE64" winepath -w "$ROOT/bench/tick_session.txt" 2>/dev/null)" \
QUORVANE_SIM_LOG="$("$WINE64" winepath -w "$BUILD/tick-bench-host.log" 2>/dev/null)" \
  "$WINE64" "$BIN/tick_bench.exe" "${2:-5}" 2>/dev/null
echo "== Timer1 with the host called on the UI thread (HostCallsOnUiThread=1)"
QUORVANE_SIM_SCRIPT="$("$WINE64" winepath -w "$ROOT/bench/tick_session.txt" 2>/dev/null)" \
QUORVANE_SIM_LOG="$("$WINE64" winepath -w "$BUILD/tick-bench-host.log" 2>/dev/null)" \
  "$WINE64" "$BIN/tick_bench.exe" "${2:-5}" ui 2>/dev/null

echo "== PELOX: the CPU it costs"
bash "$ROOT/bench/tick_cpu.sh" "${3:-20}"

echo "== A window that makes itself topmost over the overlay every frame: the CPU it costs"
bash "$ROOT/bench/insisting_cpu.sh" "${5:-20}" "${6:-16}" "${7:-2}"
