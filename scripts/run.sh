#!/usr/bin/env bash
# Builds Lumaveil and starts it under Wine with the simulated host running
# its demo session. With $DISPLAY set it shows there until you exit it;
# without one it runs on its own Xvfb, saves screenshots into build/demo/ as
# the overlay darkens and clears, and ends the program through its Exit button.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
echo "== building"
cmake -S "$ROOT" -B "$BUILD/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$BUILD/win64" -j"$(nproc)" --target lumaveil quorvane lvctl >/dev/null

DEMO="$BUILD/demo"
mkdir -p "$DEMO"
cp "$BUILD/win64/bin/lumaveil.exe" "$BUILD/win64/bin/quorvane.dll" "$DEMO/"
cp "$ROOT/tools/host-sim/sessions/demo.txt" "$DEMO/quorvane-session.txt"
rm -f "$DEMO/quorvane-sim.log" "$DEMO/quorvane-sim.ctl"

# First start of the demo: plain feedback at a maximum opacity of 80%, the
# overlay beside the panel instead of over it.
demo_settings() {
  printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nLeft=6000\r\nTop=1500\r\nWidth=9000\r\nHeight=7500\r\n' \
    >"$DEMO/lumaveil.ini"
}

LVCTL=("$WINE64" "$BUILD/win64/bin/lvctl.exe")
lvctl() { "${LVCTL[@]}" "$@" 2>/dev/null | tr -d '\r'; }

if [ -n "${DISPLAY:-}" ]; then
  prepare_wine
  [ -f "$DEMO/lumaveil.ini" ] || demo_settings
  echo "== Lumaveil is running on $DISPLAY; press Exit on its panel to end it"
  (cd "$DEMO" && "$WINE64" lumaveil.exe) || true
  stop_wine
  exit 0
fi

# Headless: a fresh start every time, so no question waits for an answer.
rm -f "$DEMO/lumaveil.pid" "$DEMO/lumaveil.ini" "$DEMO"/shot-*.png
demo_settings
start_xvfb
start_compositor
trap 'stop_wine; stop_xvfb' EXIT
prepare_wine

# Something to dim: a picture beneath the overlay.
convert -size 1280x800 gradient:'#ffcc00'-'#0066ff' "$DEMO/backdrop.png"
display -geometry +0+0 -backdrop "$DEMO/backdrop.png" &

shot() {
  import -display "$DISPLAY" -window root "$DEMO/shot-$1.png"
  echo "   $DEMO/shot-$1.png"
}

# Waits up to 15 s for the overlay's alpha to read $1.
wait_alpha() {
  for _ in $(seq 75); do
    [ "$(lvctl alpha 1)" = "$1" ] && return 0
    sleep 0.2
  done
  echo "   the overlay's alpha did not become $1" >&2
}

echo "== starting Lumaveil on its own display $DISPLAY"
(cd "$DEMO" && "$WINE64" lumaveil.exe >/dev/null 2>&1) &
program=$!
lvctl wait 30 >/dev/null
sleep 1
shot 1-started              # host initialising; a run starts at the maximum opacity
wait_alpha 0
sleep 0.3
shot 2-feedback-given       # host reports feedback status 2: the overlay clears
wait_alpha 200
sleep 0.3
shot 3-feedback-inhibited   # status 1: the picture beneath dims to 80%
echo "   status line: $(lvctl status)"
lvctl exit >/dev/null
wait "$program" || true
echo "== Lumaveil ended through its Exit button; settings in $DEMO/lumaveil.ini"
echo "== screenshots: $DEMO/shot-*.png; host calls: $DEMO/quorvane-sim.log"
