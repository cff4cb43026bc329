#!/usr/bin/env bash
# The CPU that PELOX costs, seen from outside: the real program runs PELOX at
# 4 ms (250 host polls and volume calls a second) against the simulated
# host, and the CPU time of its process, of its guardian (the second
# lumaveil.exe, which waits) and of the Wine server is read from /proc over
# a stretch of the run. One run per variant in the table below;
# prints each as a share of one core, and how many points each adds to the
# first. Asserts nothing.
#   bench/tick_cpu.sh [seconds per variant, default 20]
# Run by scripts/bench.sh, with Xvfb, the Wine prefix and a null sink ready.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
MEASURE=${1:-20}
BIN="$BUILD/win64/bin"
WORK="$BUILD/tick-cpu"

# NAME | EXE | SETTINGS (INI lines beyond AutoFade=0, \r\n between) | ARGUMENTS
VARIANTS=(
  "audio off|lumaveil.exe|AudioActive=0|"
  "audio on|lumaveil.exe||"
  "audio on, host on the UI thread|lumaveil.exe|[Extras]\r\nHostCallsOnUiThread=1|"
  "audio on, full endpoint cycle|lumaveil_full_cycle.exe||"
  "audio on, diagnostics log|lumaveil.exe||/log"
)

rm -rf "$WORK"
mkdir -p "$WORK"
cp "$BIN/lumaveil.exe" "$BIN/lumaveil_full_cycle.exe" "$BIN/quorvane.dll" "$BIN/lvctl.exe" "$WORK/"
# An earlier build to hold this one against, from scripts/bench.sh.
if [ -n "${LUMAVEIL_BENCH_BEFORE:-}" ]; then
  cp "$LUMAVEIL_BENCH_BEFORE" "$WORK/lumaveil_before.exe"
  VARIANTS+=("audio on, the earlier build|lumaveil_before.exe||")
fi
printf 'version 3 6 4\nsystem 1\nevery 3000 feedback 1 2\n' >"$WORK/quorvane-session.txt"

lvctl() { "$WINE64" "$WORK/lvctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The guardian of the program started from WORK: Wine gives its process the
# Windows command line, which names the exe's path and the switch.
guardian_pid() {
  local p line exe="Z:${WORK//\//\\}"
  for p in /proc/[0-9]*; do
    line=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")
    [[ "$line" == *"$exe\\"*"/lumaveil-guardian:"* ]] && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}
guardian_ticks() { if [ -n "$1" ]; then cpu_ticks "$1" 2>/dev/null || echo 0; else echo 0; fi; }

HZ=$(getconf CLK_TCK)
echo "PELOX at 4 ms, $MEASURE s each; CPU of one core: program + guardian + wineserver"
base=""
for variant in "${VARIANTS[@]}"; do
  IFS='|' read -r name exe settings arguments <<<"$variant"
  rm -f "$WORK/lumaveil.pid"
  printf '[General]\r\nAutoFade=0\r\n%b' "${settings:+$settings\r\n}" >"$WORK/lumaveil.ini"
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$WORK" && QUORVANE_SIM_LOG=NUL exec "$WINE64" "$exe" $arguments >/dev/null 2>&1) &
  program=$!
  lvctl wait 30 >/dev/null
  for control in btnSetup CheckPELOX btnSetup; do
    lvctl press "$control" >/dev/null
    sleep 1
  done
  server=$(wineserver_pid)
  guardian=$(guardian_pid || true)
  p0=$(cpu_ticks "$program") g0=$(guardian_ticks "$guardian") s0=$(cpu_ticks "$server") t0=$(date +%s.%N)
  sleep "$MEASURE"
  p1=$(cpu_ticks "$program") g1=$(guardian_ticks "$guardian") s1=$(cpu_ticks "$server") t1=$(date +%s.%N)
  lvctl exit >/dev/null
  wait "$program" || true
  read -r share own guardian_share server_share < <(awk -v p="$((p1 - p0))" -v g="$((g1 - g0))" \
    -v s="$((s1 - s0))" -v hz="$HZ" -v t0="$t0" -v t1="$t1" 'BEGIN {
      wall = t1 - t0
      printf "%.1f %.1f %.2f %.1f\n", 100 * (p + g + s) / hz / wall, 100 * p / hz / wall, 100 * g / hz / wall,
        100 * s / hz / wall }')
  if [ -z "$base" ]; then
    base=$share
    extra=""
  else
    extra=$(awk -v a="$share" -v b="$base" 'BEGIN { printf "%+.1f points", a - b }')
  fi
  found=""
  [ -n "$guardian" ] || found=", none found"
  printf '  %-32s %5.1f%%  (program %4.1f, guardian %4.2f%s, wineserver %4.1f)  %s\n' "$name" "$share" "$own" \
    "$guardian_share" "$found" "$server_share" "$extra"
done
