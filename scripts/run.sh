#!/usr/bin/env bash
# Builds Lumaveil and starts it under Wine with the simulated host running
# its demo session. With $DISPLAY set it shows there until you exit it;
# without one it runs on its own Xvfb for about half a minute, saves
# screenshots into build/demo/ and ends the program through its Exit button.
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

if [ -n "${DISPLAY:-}" ]; then
  prepare_wine
  echo "== Lumaveil is running on $DISPLAY; press Exit on its panel to end it"
  (cd "$DEMO" && "$WINE64" lumaveil.exe) || true
  stop_wine
  exit 0
fi

# Headless: a fresh start every time, so no question waits for an answer.
rm -f "$DEMO/lumaveil.pid" "$DEMO/lumaveil.ini" "$DEMO"/shot-*.png
start_xvfb
trap 'stop_wine; stop_xvfb' EXIT
prepare_wine

shot() {
  import -display "$DISPLAY" -window root "$DEMO/shot-$1.png"
  echo "   $DEMO/shot-$1.png"
}

echo "== starting Lumaveil on its own display $DISPLAY"
(cd "$DEMO" && "$WINE64" lumaveil.exe >/dev/null 2>&1) &
program=$!
"$WINE64" "$BUILD/win64/bin/lvctl.exe" wait 30 >/dev/null 2>&1
sleep 1
shot 1-started              # host initialising
sleep 3
shot 2-receiving-data       # host sending data, feedback switching
sleep 3
shot 3-feedback-switched
sleep 20
shot 4-before-exit
"$WINE64" "$BUILD/win64/bin/lvctl.exe" exit >/dev/null 2>&1
wait "$program" || true
echo "== Lumaveil ended through its Exit button; settings in $DEMO/lumaveil.ini"
echo "== screenshots: $DEMO/shot-*.png; host calls: $DEMO/quorvane-sim.log"
