#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine, with a PulseAudio null sink as
# the audio device. Prints what it measures; asserts nothing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$BUILD/win64" -j"$(nproc)" --target volume_bench >/dev/null
prepare_wine
start_null_sink
trap 'stop_null_sink; stop_wine' EXIT
"$WINE64" "$BUILD/win64/bin/volume_bench.exe" "${1:-2000}" 2>/dev/null
