#!/usr/bin/env bash
# What a window of another program that makes itself topmost over the
# overlay every frame (a borderless game, a player "always on top") costs
# the program, seen from outside as tick_cpu.sh sees PELOX. The real program
# runs in plain mode (the default settings, AutoFade=0, so the baseline is
# quiet) against the simulated host, with /log; once alone and once with
# bench/insisting_window.exe over the overlay. The CPU time of its process,
# of the Wine server and of the window's process is read from /proc while
# the window is up. The program's own share is the figure to read: the
# window's calls load the Wine server as well. Also printed: the raises its
# log counts and the share of the time the overlay lay above the window,
# sampled by the window's program. Under Wine no WinEvent tells the program
# of another process's windows: its periodic look at the window order is
# what finds the window. The variants take turns round by round, as the
# load of a shared machine comes and goes. Asserts nothing.
#   bench/insisting_cpu.sh [seconds per variant, default 20]
#                          [ms between the window's re-assertions, default 16]
#                          [rounds, default 2]
#                          [folder of the lumaveil.exe, quorvane.dll and lvctl.exe
#                           measured, default build/win64/bin]
# Run by scripts/bench.sh, with Xvfb, the Wine prefix and a null sink ready;
# run on its own, it builds and sets up the same. The last argument measures
# another build (an older one) the same way, with its own lvctl, which knows
# its panel.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
MEASURE=${1:-20}
EVERY=${2:-16}
ROUNDS=${3:-2}
MEASURED=${4:-$BUILD/win64/bin}
BIN="$BUILD/win64/bin"
WORK="$BUILD/insisting-cpu"

if [ "${WINEPREFIX:-}" != "$BUILD/bench-wineprefix" ]; then
  ensure_packages
  cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
  cmake --build "$BUILD/win64" -j"$(nproc)" --target lumaveil quorvane lvctl insisting_window >/dev/null
  start_xvfb
  prepare_wine "$BUILD/bench-wineprefix"
  start_null_sink "$BUILD/bench-pulse"
  trap 'stop_null_sink; stop_wine; stop_xvfb' EXIT
fi

# NAME | the window's interval in ms (empty: no window)
VARIANTS=(
  "alone|"
  "a window insisting every $EVERY ms|$EVERY"
)

rm -rf "$WORK"
mkdir -p "$WORK"
cp "$MEASURED/lumaveil.exe" "$MEASURED/quorvane.dll" "$MEASURED/lvctl.exe" "$BIN/insisting_window.exe" "$WORK/"
printf 'version 3 6 4\nsystem 1\nevery 3000 feedback 1 2\n' >"$WORK/quorvane-session.txt"

lvctl() { "$WINE64" "$WORK/lvctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

# Raises, as the log tells them: one line each, and the folded repeats
# ("overlay put back on top the same way" in builds before the keeper named
# insisting windows).
raises_logged() {
  awk '/overlay put back on top, above |overlay raised in vain/ { n++ }
       /overlay (raised|put back on top) the same way / { sub(/.* the same way /, ""); n += $1 }
       END { print n + 0 }' "$1"
}

share() { awk -v t="$1" -v hz="$HZ" -v wall="$2" 'BEGIN { printf "%.1f", 100 * t / hz / wall }'; }

HZ=$(getconf CLK_TCK)
echo "Plain mode, $MEASURE s each, $ROUNDS rounds: $MEASURED/lumaveil.exe"
echo "(Under Wine no WinEvent tells of another process's windows: the program's periodic look finds the window.)"
printf '  %-36s %8s %11s %11s %7s %17s\n' "CPU of one core" program wineserver "the window" raises "overlay above it"
for round in $(seq "$ROUNDS"); do
  base=""
  for variant in "${VARIANTS[@]}"; do
    IFS='|' read -r name every <<<"$variant"
    rm -f "$WORK/lumaveil.log"
    printf '[General]\r\nAutoFade=0\r\n' >"$WORK/lumaveil.ini"
    (cd "$WORK" && QUORVANE_SIM_LOG=NUL exec "$WINE64" lumaveil.exe /log >/dev/null 2>&1) &
    program=$!
    lvctl wait 30 >/dev/null
    sleep 1
    # Looked for before the window shows: a walk through /proc takes a while.
    server=$(wineserver_pid)
    window="" figures=""
    if [ -n "$every" ]; then
      : >"$WORK/window.txt"
      (cd "$WORK" && exec "$WINE64" insisting_window.exe "$every" "$MEASURE" >"$WORK/window.txt" 2>/dev/null) &
      window=$!
      for _ in $(seq 300); do
        grep -q shown "$WORK/window.txt" && break
        sleep 0.1
      done
    fi
    p0=$(cpu_ticks "$program") s0=$(cpu_ticks "$server") w0=$([ -z "$window" ] || cpu_ticks "$window")
    t0=$(date +%s.%N)
    # The window's process is gone once it ends (the shell reaps it): its
    # share is read half a second before.
    sleep "$(awk -v m="$MEASURE" 'BEGIN { print m - 0.5 }')"
    w1=$([ -z "$window" ] || cpu_ticks "$window") tw=$(date +%s.%N)
    sleep 0.5
    # Until the window has printed its figures, at the end of its time.
    for _ in $(seq 100); do
      [ -z "$window" ] || grep -q topmost "$WORK/window.txt" && break
      sleep 0.1
    done
    p1=$(cpu_ticks "$program") s1=$(cpu_ticks "$server")
    t1=$(date +%s.%N)
    [ -z "$window" ] || { wait "$window" || true; }
    lvctl exit >/dev/null
    wait "$program" || true
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    own=$(share $((p1 - p0)) "$wall")
    if [ -z "$base" ]; then
      base=$own extra=""
    else
      extra=$(awk -v a="$own" -v b="$base" 'BEGIN { printf "program %+.1f points", a - b }')
    fi
    above="-" window_share="-"
    if [ -n "$window" ]; then
      figures=$(tr -d '\r' <"$WORK/window.txt" | grep topmost || echo "the window printed no figures")
      above=$(sed -n 's/.*: \([0-9.]*%\)$/\1/p' <<<"$figures")
      window_share=$(share $((w1 - w0)) "$(awk -v a="$t0" -v b="$tw" 'BEGIN { print b - a }')")%
    fi
    printf '  %-36s %7s%% %10s%% %11s %7s %17s  %s\n' "$round. $name" "$own" "$(share $((s1 - s0)) "$wall")" \
      "$window_share" "$(raises_logged "$WORK/lumaveil.log")" "${above:--}" "$extra"
    [ -z "$figures" ] || echo "     the window: $figures"
  done
done
