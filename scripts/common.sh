# Shared set-up for the project's scripts: packages, builds, Xvfb and Wine.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
# Wine spells Windows file names in the Unix locale's character set: only a
# UTF-8 locale holds folders named in any script. (The Windows ANSI code page
# stays 1252 under it.)
export LC_ALL=C.UTF-8

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools
  wine64 fonts-wine xvfb x11-utils xcompmgr imagemagick pulseaudio fonts-liberation2 gnuplot-nox
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xdotool openbox
)

# as_root COMMAND...: runs COMMAND as root, through sudo unless root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever of PACKAGES is missing; quiet when all are there.
ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_build DIR [cmake args...]: configures once, then builds.
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j"$(nproc)"
}

build_windows() {
  configure_build "$BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake"
}

build_win32() {
  configure_build "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
}

# build_id EXE: the build id the linker wrote into a Windows exe of either
# machine (its CodeView signature, as objdump prints it and the notes name
# it); empty for none.
build_id() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*(format RSDS signature \([0-9a-f]*\) age .*/\1/p' | head -1
}

# check_symbols ZIP: the symbols archive beside a download (ZIP without
# .zip, then -symbols.zip) holds the unstripped exe of the same build: its
# debugging information, the download exe's build id, and a label that
# names that id as the notes do. Says what is wrong, if anything.
check_symbols() {
  local zip="$1" symbols="${1%.zip}-symbols.zip" folder listing unpacked id rc=0
  folder=$(basename "$symbols" .zip)
  [ -f "$symbols" ] || { echo "$zip: no symbols archive beside it ($symbols)"; return 1; }
  listing=$(cmake -E tar tf "$symbols" | sort | tr '\n' ' ')
  [ "$listing" = "$folder/ $folder/build-id.txt $folder/lumaveil.exe " ] ||
    { echo "$symbols holds: $listing"; return 1; }
  unpacked=$(mktemp -d)
  mkdir "$unpacked/download" "$unpacked/symbols"
  (cd "$unpacked/download" && cmake -E tar xf "$zip") && (cd "$unpacked/symbols" && cmake -E tar xf "$symbols")
  id=$(build_id "$unpacked"/download/*/lumaveil.exe)
  if [ -z "$id" ]; then
    echo "$zip: its lumaveil.exe carries no build id"
    rc=1
  elif [ "$(build_id "$unpacked/symbols/$folder/lumaveil.exe")" != "$id" ]; then
    echo "$symbols: its lumaveil.exe has build id $(build_id "$unpacked/symbols/$folder/lumaveil.exe"), the download's $id"
    rc=1
  elif [ "$(cat "$unpacked/symbols/$folder/build-id.txt")" != "Build id: $id"$'\r' ]; then
    echo "$symbols: its label says $(cat -v "$unpacked/symbols/$folder/build-id.txt"), not Build id: $id"
    rc=1
  elif ! x86_64-w64-mingw32-objdump -h "$unpacked/symbols/$folder/lumaveil.exe" | grep -q ' \.debug_info '; then
    echo "$symbols: its lumaveil.exe has no debugging information"
    rc=1
  fi
  rm -rf "$unpacked"
  return $rc
}

# wait_until COMMAND...: up to five seconds for COMMAND to succeed.
wait_until() {
  for _ in $(seq 50); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts a private Xvfb, 1280x800 or the size given, and exports DISPLAY;
# stop_xvfb ends it.
start_xvfb() {
  local size="${1:-1280x800}" n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${size}x24" +extension Composite -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  wait_until xdpyinfo >/dev/null 2>&1 && return 0
  echo "Xvfb did not start" >&2
  return 1
}

# stop_process PID: ends a background process and waits for it to be gone.
stop_process() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

stop_xvfb() {
  stop_compositor
  stop_process "${XVFB_PID:-}"
  XVFB_PID=""
}

# A compositing manager on the Xvfb display, so that a layered window's alpha
# shows as real dimming of what lies beneath it (screenshots included).
start_compositor() {
  xcompmgr >/dev/null 2>&1 &
  COMPOSITOR_PID=$!
}

stop_compositor() {
  stop_process "${COMPOSITOR_PID:-}"
  COMPOSITOR_PID=""
}

# A Wine prefix of the run's own, made ready once: build/wineprefix, or the
# folder given, at the screen resolution given in dots per inch (96).
prepare_wine() {
  export WINEPREFIX="${1:-$BUILD/wineprefix}" WINEDEBUG=-all
  local dpi="${2:-96}"
  # No Mono or Gecko installers: they would wait for an answer.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE64" wineboot -i >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  # Wine draws the buttons of a window's frame with its Marlett font (the
  # close box's cross is its letter r), which Debian's fonts-wine ships but
  # Wine does not find there. Its other fonts stay out: the panel is laid
  # out with Liberation Sans, metric-compatible with MS Sans Serif.
  local marlett=/usr/share/wine/fonts/marlett.ttf
  [ ! -f "$marlett" ] || cp -u "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
  [ -f "$WINEPREFIX/.lumaveil-ready-$dpi" ] && return 0
  # Xvfb has no window manager: Wine then waits 2 s for one on every hide
  # unless it places the windows itself.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # The panel's MS Sans Serif is not here; Liberation Sans has the same
  # widths, so captions fit as they do on Windows.
  "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'MS Sans Serif' /d 'Liberation Sans' /f >/dev/null 2>&1
  "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$WINESERVER" -w
  rm -f "$WINEPREFIX"/.lumaveil-ready-*
  touch "$WINEPREFIX/.lumaveil-ready-$dpi"
}

stop_wine() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}

# For the CPU benchmarks: the user and system time of a process in clock
# ticks (fields 14 and 15 of its stat, counted after the name in parentheses).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# The Wine server of WINEPREFIX, which works in a folder named after the
# prefix's device and inode.
wineserver_pid() {
  local folder p
  # shellcheck disable=SC2046,SC2183 # stat's two numbers, split on purpose
  folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for p in /proc/[0-9]*; do
    [[ "$(cat "$p/comm" 2>/dev/null)" == wineserver* && "$(readlink "$p/cwd")" == */"$folder" ]] &&
      { echo "${p#/proc/}"; return 0; }
  done
  return 1
}

# Two 2560x1440 screens side by side, as in a clinic: the clinician's on the
# left, the trainee's on the right. Xvfb gives every screen the same origin,
# and Wine 10 (in the 32-bit VM) puts every Xinerama screen of a nested
# Xephyr but the first at the origin: an X server of its own with the dummy
# driver has two RandR outputs instead, which Wine 8 and Wine 10 alike take
# for monitors where they are. A prefix of their own
# (build/wineprefix-two-screens). Exports DISPLAY and WINEPREFIX;
# stop_two_screens goes back to the display and prefix before.
start_two_screens() {
  local n mode=(2560x1440 241.50 2560 2608 2640 2720 1440 1443 1448 1481 +hsync -vsync)
  for n in $(seq 141 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  # The server binary itself, not the wrapper that lets console users alone
  # start it; it stays on the console it was started from.
  /usr/lib/xorg/Xorg ":$n" -config "$ROOT/scripts/two-screens.conf" -novtswitch -noreset -nolisten tcp \
    -logfile "$BUILD/xorg-two-screens.log" >/dev/null 2>&1 &
  TWO_SCREENS_PID=$!
  HOST_DISPLAY="${DISPLAY:-}" HOST_WINEPREFIX="${WINEPREFIX:-}"
  export DISPLAY=":$n"
  wait_until xrandr >/dev/null 2>&1 || { echo "the X server of two screens did not start" >&2; return 1; }
  xrandr --newmode "${mode[@]}" &&
    xrandr --addmode DUMMY0 2560x1440 && xrandr --addmode DUMMY1 2560x1440 &&
    xrandr --output DUMMY0 --mode 2560x1440 --pos 0x0 --primary --output DUMMY1 --mode 2560x1440 --pos 2560x0 ||
    return 1
  # A full probe of the outputs: until one, the server's current resources,
  # which Wine reads, leave out the second output.
  xrandr >/dev/null
  prepare_wine "$BUILD/wineprefix-two-screens"
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$WINESERVER" -w
}

# On the two screens: a window manager, so that the X server stacks windows
# as Wine orders them across programs and a real click lands where it would
# on Windows. Wine's windows are then managed, and decorated by Wine alone.
# (Without one, Wine places windows exactly where asked, which the
# placement tests want: a window manager answers moves in its own time.)
start_window_manager() {
  stop_wine
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  "$WINESERVER" -w
  openbox --sm-disable >/dev/null 2>&1 &
  OPENBOX_PID=$!
  wait_until xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
}

stop_two_screens() {
  [ -n "${TWO_SCREENS_PID:-}" ] || return 0
  stop_wine
  # Its clients first, then the server, each waited for: a client whose
  # server goes first prints that its connection broke.
  stop_process "${OPENBOX_PID:-}"
  stop_process "$TWO_SCREENS_PID"
  TWO_SCREENS_PID="" OPENBOX_PID=""
  export DISPLAY="$HOST_DISPLAY" WINEPREFIX="$HOST_WINEPREFIX"
}

# A PulseAudio server of the run's own with one null sink, so Wine finds an
# audio endpoint; exports PULSE_SERVER for the Windows programs. Its runtime
# folder is build/pulse, or the folder given.
start_null_sink() {
  local runtime="${1:-$BUILD/pulse}"
  rm -rf "$runtime"
  mkdir -p -m 700 "$runtime/pulse"
  XDG_RUNTIME_DIR="$runtime" HOME="$runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no -L "module-null-sink sink_name=lumaveil_null" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native" \
    >"$runtime/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  export PULSE_SERVER="unix:$runtime/pulse/native"
  wait_until test -S "$runtime/pulse/native" && return 0
  echo "pulseaudio did not start" >&2
  return 1
}

stop_null_sink() {
  [ -n "${PULSE_PID:-}" ] && kill "$PULSE_PID" 2>/dev/null
  PULSE_PID=""
  unset PULSE_SERVER
}

# The step runners of the test scripts: each prints its step, keeps the
# step's log in LOGS and adds to the counts passed, failed and skipped.

# The closing line: "N passed, N failed", with ", N skipped" after it when a
# test skipped.
counts_line() {
  local line="$passed passed, $failed failed"
  [ "${skipped:-0}" -eq 0 ] || line+=", $skipped skipped"
  echo "$line"
}

# skipped_tests LOG: each skipped test of a GoogleTest log with the reason
# it gave, one line each.
skipped_tests() {
  awk '
    /^\[ RUN      \] / { test = $4; reason = ""; taking = 0; next }
    / Skipped$/ { taking = 1; next }
    /^\[  SKIPPED \] [A-Za-z]/ {
      if ($4 == test && !(test in told)) { told[test] = 1; printf "   skipped: %s: %s\n", test, (reason == "" ? "no reason given" : reason) }
      taking = 0; next
    }
    taking && reason == "" && $0 != "" { reason = $0 }
  ' "$1"
}

# run_gtest NAME COMMAND...: runs one GoogleTest program and adds up its counts.
# With STDERR_LOG set, its standard error goes there instead of the log.
run_gtest() {
  local name="$1"
  shift
  echo "== $name"
  local log="$LOGS/$name.log"
  if [ -n "${STDERR_LOG:-}" ]; then
    "$@" --gtest_color=no >"$log" 2>"$STDERR_LOG"
  else
    "$@" --gtest_color=no >"$log" 2>&1
  fi
  local rc=$?
  local p f s
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  p=${p:-0}
  f=${f:-0}
  s=${s:-0}
  # A program that failed without a summary (a crash) counts as one failure.
  if [ $rc -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u
  skipped_tests "$log"
  [ $rc -ne 0 ] && tail -n 40 "$log"
  if [ "$s" -eq 0 ]; then echo "   $p passed, $f failed"; else echo "   $p passed, $f failed, $s skipped"; fi
}

# run_step NAME COMMAND...: a check that passes or fails as a whole.
run_step() {
  local name="$1"
  shift
  echo "== $name"
  if "$@" >"$LOGS/$name.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "   FAILED"
    tail -n 40 "$LOGS/$name.log"
    return 1
  fi
}

# run_build NAME COMMAND...: a build; only its failure is counted.
run_build() {
  local name="$1"
  shift
  echo "== $name"
  "$@" >"$LOGS/$name.log" 2>&1 && return 0
  failed=$((failed + 1))
  echo "   FAILED"
  tail -n 40 "$LOGS/$name.log"
  return 1
}

# run_windows_tests BIN: the adapter and end-to-end tests of one Windows
# build's programs in BIN, under Wine with Xvfb and the prefix ready. With
# E2E_LOGS set to a folder, the logs of the end-to-end runs are kept there.
run_windows_tests() {
  local bin="$1" trace
  if [ -n "${E2E_LOGS:-}" ]; then
    rm -rf "$E2E_LOGS" && mkdir -p "$E2E_LOGS"
    LUMAVEIL_LOG_COLLECTION="$("$WINE64" winepath -w "$E2E_LOGS" 2>/dev/null)"
    export LUMAVEIL_LOG_COLLECTION
  fi
  run_gtest win "$WINE64" "$bin/win_tests.exe" "--gtest_filter=-RealAudioStack.*"
  # Both volume paths against Wine's own audio stack: no device at all, then
  # a PulseAudio null sink.
  PULSE_SERVER=unix:/nonexistent LUMAVEIL_AUDIO_STACK=none \
    run_gtest audio-no-device "$WINE64" "$bin/win_tests.exe" "--gtest_filter=RealAudioStack.*"
  if start_null_sink; then
    LUMAVEIL_AUDIO_STACK=null-sink \
      run_gtest audio-null-sink "$WINE64" "$bin/win_tests.exe" "--gtest_filter=RealAudioStack.*"
    # The program's volume calls, seen in Wine's trace of its endpoint volume.
    trace="$LOGS/e2e-audio-trace.log"
    : >"$trace"
    WINEDEBUG=-all,trace+mmdevapi STDERR_LOG="$trace" \
      LUMAVEIL_TRACE_LOG="$("$WINE64" winepath -w "$trace" 2>/dev/null)" \
      run_gtest e2e-audio "$WINE64" "$bin/e2e_tests.exe" "--gtest_filter=AudioFeedback.*:DiagnosticsLog.*:Crash.*:Guardian.*:StandStill.*"
  else
    failed=$((failed + 1))
  fi
  stop_null_sink
  run_gtest e2e "$WINE64" "$bin/e2e_tests.exe" \
    "--gtest_filter=-AudioFeedback.*:DiagnosticsLog.*:Crash.*:Guardian.*:StandStill.*:TwoScreens.*:TwoScreensStacked.*"
  # The trainee's screen right of the clinician's.
  stop_wine
  if start_two_screens; then
    run_gtest e2e-two-screens "$WINE64" "$bin/e2e_tests.exe" "--gtest_filter=TwoScreens.*"
    start_window_manager
    run_gtest e2e-two-screens-stacked "$WINE64" "$bin/e2e_tests.exe" "--gtest_filter=TwoScreensStacked.*"
  else
    failed=$((failed + 1))
  fi
  stop_two_screens
  unset LUMAVEIL_LOG_COLLECTION
}
