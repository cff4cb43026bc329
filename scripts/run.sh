#!/usr/bin/env bash
# Builds Lumaveil and starts it under Wine with the simulated host running
# its demo session. With $DISPLAY set it shows there until you exit it.
# Without one it runs on its own Xvfb over a test pattern and saves into
# build/demo/: screenshots of run mode darkened and clear, of setup mode, of
# a progressive run, of setup mode at 144 dpi, and of a clinic's two
# screens with the overlay covering the trainee's; timeline.png, the host's
# feedback status, the overlay's opacity and the output volume over the
# session; and lumaveil.log, the diagnostics log of the first run.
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

# First start of the demo: plain feedback, maximum opacity 80%, minimum
# volume 20%, the overlay beside the panel instead of over it.
demo_settings() {
  printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\nLeft=6000\r\nTop=1500\r\nWidth=9000\r\nHeight=7500\r\n' \
    >"$DEMO/lumaveil.ini"
}

lvctl() { "$WINE64" "$BUILD/win64/bin/lvctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

if [ -n "${DISPLAY:-}" ]; then
  prepare_wine
  [ -f "$DEMO/lumaveil.ini" ] || demo_settings
  echo "== Lumaveil is running on $DISPLAY; press Exit on its panel to end it"
  (cd "$DEMO" && "$WINE64" lumaveil.exe) || true
  stop_wine
  exit 0
fi

# Headless: a fresh start every time, so no question waits for an answer.
rm -f "$DEMO/lumaveil.pid" "$DEMO"/shot-*.png "$DEMO"/timeline.* "$DEMO"/*.log
demo_settings
# Every X client ends before its server, so none reports a broken connection.
cleanup() {
  stop_null_sink
  stop_wine
  stop_process "${PATTERN_PID:-}"
  stop_two_screens
  stop_xvfb
}
trap cleanup EXIT

# A test pattern to dim: colour bars over a grey ramp, with a caption.
pattern() {
  local width=$1 height=$2 out="$DEMO/pattern-$1.png"
  convert -size "$((width / 7 + 1))x$((height * 2 / 3))" \
    xc:'#c0c0c0' xc:'#c0c000' xc:'#00c0c0' xc:'#00c000' xc:'#c000c0' xc:'#c00000' xc:'#0000c0' +append \
    \( -size "$((height / 3))x${width}" gradient:white-black -rotate 90 \) \
    -append -crop "${width}x${height}+0+0" +repage "$out"
  convert "$out" -gravity south -font /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf \
    -pointsize $((height / 30)) -fill white -undercolor '#00000080' \
    -annotate +0+$((height / 40)) ' the picture beneath the overlay ' "$out"
}

# show_pattern WIDTH HEIGHT: the pattern in a window filling the screen, in
# place of the one shown before.
show_pattern() {
  stop_process "${PATTERN_PID:-}"
  pattern "$1" "$2"
  display -geometry +0+0 -backdrop "$DEMO/pattern-$1.png" &
  PATTERN_PID=$!
  sleep 1
}

shot() {
  import -display "$DISPLAY" -window root "$DEMO/shot-$1.png"
  echo "   $DEMO/shot-$1.png"
}

# Waits up to 15 s for CONDITION (a command) to hold.
wait_for() {
  for _ in $(seq 75); do
    "$@" && return 0
    sleep 0.2
  done
  echo "   waited in vain for: $*" >&2
}
alpha_is() { [ "$(lvctl alpha 1)" = "$1" ]; }
status_starts() { [[ "$(lvctl status 1)" == "$1"* ]]; }

start_xvfb
start_compositor
# A prefix of the demo's own that reports Windows 10, as a clinic's does:
# the log it leaves is the user guide's example (the manifest declares no
# Windows after 8, so Lumaveil is still told 6.2 and takes Core Audio).
prepare_wine "$BUILD/wineprefix-demo"
"$WINE64" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
"$WINESERVER" -w
start_null_sink "$DEMO/pulse"
show_pattern 1280 800

echo "== starting Lumaveil on its own display $DISPLAY"
(cd "$DEMO" && WINEDEBUG=-all,+timestamp,trace+mmdevapi "$WINE64" lumaveil.exe /log 2>"$DEMO/volume-trace.log" >/dev/null) &
program=$!
lvctl wait 30 >/dev/null
lvctl watch 16 >"$DEMO/alpha.log" &
watcher=$!

wait_for alpha_is 200
sleep 0.3
shot 1-run-darkened         # the host reports feedback status 1: the picture dims
wait_for alpha_is 0
sleep 0.3
shot 2-run-clear            # status 2: the overlay clears
wait "$watcher"

lvctl press btnSetup >/dev/null
sleep 1.5
shot 3-setup                # every setting, the overlay previewing the maximum opacity

# Progressive audio with its statistics, switched on in the panel itself.
lvctl press CheckAutoAdjust >/dev/null
lvctl press CheckDisplayStatistics >/dev/null
lvctl press btnSetup >/dev/null
wait_for status_starts "Value: "
sleep 1
shot 4-progressive          # the status line shows the sample, the level and the threshold
echo "   status line: $(lvctl status)"
lvctl exit >/dev/null
wait "$program" || true
stop_wine

echo "== the session as a timeline"
"$ROOT/scripts/timeline.sh" "$DEMO"

# The same panel and overlay at 144 dpi, on a larger screen.
echo "== at 144 dpi"
stop_process "$PATTERN_PID"
stop_xvfb
start_xvfb 1920x1200
start_compositor
prepare_wine "$BUILD/wineprefix-144dpi" 144
show_pattern 1920 1200
rm -f "$DEMO/lumaveil.pid"
demo_settings
(cd "$DEMO" && "$WINE64" lumaveil.exe >/dev/null 2>&1) &
program=$!
lvctl wait 30 >/dev/null
lvctl press btnSetup >/dev/null
sleep 1.5
shot 5-setup-144dpi
lvctl exit >/dev/null
wait "$program" || true

# A clinic's two screens: the panel on the clinician's (left), the overlay
# dragged onto the trainee's (right), where the film plays, and made to
# cover it from the panel's system menu.
echo "== on two screens"
stop_wine
stop_compositor
start_two_screens
start_compositor
convert -size 2560x1440 xc:'#2f4f6f' -gravity center \
  -font /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf -pointsize 48 -fill white \
  -annotate +0+0 "the clinician's screen" "$DEMO/clinician.png"
pattern 2560 1440
convert "$DEMO/clinician.png" "$DEMO/pattern-2560.png" +append "$DEMO/two-screens.png"
display -geometry +0+0 "$DEMO/two-screens.png" &
viewer=$!
sleep 1
rm -f "$DEMO/lumaveil.pid"
printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\nCPLeft=9000\r\nCPTop=6000\r\n' \
  >"$DEMO/lumaveil.ini"
printf 'CPWidth=5520\r\nCPHeight=1605\r\nLeft=32767\r\nTop=6000\r\nWidth=18000\r\nHeight=10500\r\n' \
  >>"$DEMO/lumaveil.ini"
printf '[Extras]\r\nOverlayLeft=48000\r\nOverlayTop=6000\r\nOverlayWidth=18000\r\nOverlayHeight=10500\r\n' \
  >>"$DEMO/lumaveil.ini"
(cd "$DEMO" && "$WINE64" lumaveil.exe >/dev/null 2>&1) &
program=$!
lvctl wait 30 >/dev/null
lvctl menu v >/dev/null
wait_for status_starts "Receiving data"
wait_for alpha_is 200
sleep 0.5
shot 6-two-screens          # the trainee's screen dimmed whole, the panel on the clinician's
lvctl exit >/dev/null
wait "$program" || true
stop_process "$viewer"
stop_compositor
stop_two_screens

echo "== Lumaveil ended through its Exit button; settings in $DEMO/lumaveil.ini"
echo "== pictures: $DEMO/shot-*.png and $DEMO/timeline.png; host calls: $DEMO/quorvane-sim.log"
echo "== the diagnostics log of the first run: $DEMO/lumaveil.log"
