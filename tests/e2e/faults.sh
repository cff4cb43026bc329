#!/usr/bin/env bash
# Faults that need the machine itself changed under the running program,
# which a Windows test cannot do: a read-only program folder, a settings
# file that cannot be written in a folder that can, one that can be written
# in a folder that cannot, a protected installation beside a portable one,
# no audio device, the audio device removed and brought back. Each scenario
# starts the real program under Wine with the simulated host, drives and
# watches it with lvctl, and fails on the first thing that is not as it
# should be.
#   tests/e2e/faults.sh SCENARIO
# Run by the test command, which has Xvfb and the Wine prefix ready.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

SCENARIO="$1"
BIN="$BUILD/win64/bin"
if [[ "$SCENARIO" == read-only-* ]]; then
  # Run as another user, who may not be able to enter the checkout's folders
  # (root's home, a private temporary folder): what that user needs is
  # staged where everyone may enter.
  WORK=$(mktemp -d /tmp/lumaveil-faults.XXXXXX)
  chmod 755 "$WORK"
  trap 'rm -rf "$WORK"' EXIT
  mkdir -p "$WORK/bin"
  cp "$BIN/lvctl.exe" "$WORK/bin/"
  BIN="$WORK/bin"
else
  WORK="$BUILD/faults/$SCENARIO"
  rm -rf "$WORK"
fi
APP="$WORK/app"  # the installation that start_program starts
mkdir -p "$APP"
cp "$BUILD/win64/bin/lumaveil.exe" "$BUILD/win64/bin/quorvane.dll" "$APP/"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Plain feedback at a maximum opacity of 80 (alpha 200); the host switches
# between inhibit and clear every 300 ms.
printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=80\r\nVolumeInhibit=20\r\n' >"$WORK/app/lumaveil.ini"
printf 'version 3 6 4\nsystem 1\nevery 300 feedback 1 2\n' >"$WORK/app/quorvane-session.txt"

AS=()  # the user to run Wine as; root unless a scenario says otherwise
wine_run() { "${AS[@]}" "$WINE64" "$@"; }
lvctl() { wine_run "$BIN/lvctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The marker that the run started next makes and its exit removes; "none"
# for a run that can make none. Each scenario says where, and start_program
# checks that it is there, so a wrong place fails rather than passing.
MARKER="$APP/lumaveil.pid"

# start_program [ARGUMENTS...]
start_program() {
  (cd "$APP" && exec "${AS[@]}" "$WINE64" lumaveil.exe "$@" 2>"$WORK/trace.log") &
  PROGRAM=$!
  lvctl wait 30 >/dev/null || fail "the panel did not show"
  if [ "$MARKER" = none ]; then
    [ -z "$(own lumaveil.pid)" ] && [ ! -e "$APP/lumaveil.pid" ] || fail "a marker was made where none can be"
  else
    [ -e "$MARKER" ] || fail "no marker at $MARKER"
  fi
}

# The overlay keeps darkening (to alpha 200, or the one given) and clearing
# as the host says.
expect_feedback() {
  local seen="" dark="${1:-200}"
  for _ in $(seq 50); do
    seen="$seen $(lvctl alpha 5)"
    [[ "$seen" == *" 0"* && "$seen" == *" $dark"* ]] && return 0
    sleep 0.1
  done
  fail "the overlay did not follow the feedback:$seen"
}

volume_calls() { grep -c "AEV_SetMasterVolumeLevelScalar" "$WORK/trace.log" || true; }
device_lookups() { grep -c "MMDevEnum_GetDefaultAudioEndpoint" "$WORK/trace.log" || true; }

exit_program() {
  lvctl exit >/dev/null
  local code=0
  wait "$PROGRAM" || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code"
  [ "$MARKER" = none ] || [ ! -e "$MARKER" ] || fail "the marker is left behind at $MARKER"
}

# Root writes anywhere, so what cannot be written shows only to another
# user: the program runs as nobody, with a Wine prefix of that user's own.
as_ordinary_user() {
  local home="$WORK/home"
  mkdir -p "$home"
  chown nobody "$home"
  export HOME="$home" WINEPREFIX="$home/prefix"
  AS=(runuser -u nobody -- env HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all
      WINEDLLOVERRIDES="$WINEDLLOVERRIDES" DISPLAY="$DISPLAY")
  wine_run wineboot -i >/dev/null 2>&1
  wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}
# The user's %LOCALAPPDATA%; in it the installation's own folder, the
# program folder's path with its drive as a folder (Z:\tmp\... under Wine),
# and a file there, if there is one.
local_app_data() { find "$WINEPREFIX/drive_c/users" -maxdepth 3 -ipath "*/appdata/local" | head -1; }
own_folder() { echo "$(local_app_data)/Lumaveil/Z$APP"; }
own() { [ ! -e "$(own_folder)/$1" ] || echo "$(own_folder)/$1"; }

# A setting changed on the panel, kept in the user's own copy and there at
# the next start: had that start read other settings (which lack the key),
# its exit would save 0. A command given runs while the first run is up.
change_is_kept() {
  start_program
  "$@"
  expect_feedback
  lvctl press CheckInitialiseLumaveilToMinimumOpacity >/dev/null || fail "the box could not be pressed"
  exit_program
  [ -z "$(own lumaveil.pid)" ] || fail "the marker is left behind in the user's folder"
  settings=$(own lumaveil.ini)
  [ -n "$settings" ] || fail "no settings file in the user's folder"
  grep -q "^InitialiseLumaveilToMinimumOpacity= *1" "$settings" || fail "the change was not saved: $(cat "$settings")"
  start_program
  expect_feedback
  exit_program
  grep -q "^InitialiseLumaveilToMinimumOpacity= *1" "$settings" || fail "the change did not last: $(cat "$settings")"
}

case "$SCENARIO" in
  read-only-folder)
    # An installation into Program Files: a folder that only root may
    # write. Its settings file holds the administrator's defaults; the
    # user's own live in the user's folder.
    chmod 555 "$WORK/app"
    as_ordinary_user
    before=$(md5sum <"$WORK/app/lumaveil.ini")

    # The first run starts from the defaults (a maximum opacity of 80: alpha
    # 200), with its marker in the user's folder.
    MARKER="$(own_folder)/lumaveil.pid"
    no_marker_in_the_program_folder() {
      [ ! -e "$WORK/app/lumaveil.pid" ] || fail "a marker was written into a read-only folder"
    }
    change_is_kept no_marker_in_the_program_folder
    [ "$(md5sum <"$WORK/app/lumaveil.ini")" = "$before" ] || fail "the program folder's settings file changed"

    # With the user's folder shut too, nothing can be kept, and the
    # diagnostics log goes to the user's %TEMP%.
    chown root "$(dirname "$settings")"
    chmod 555 "$(dirname "$settings")"
    MARKER=none
    start_program /log
    exit_program
    log=$(find "$WINEPREFIX/drive_c/users" -ipath '*/temp/lumaveil.log')
    [ -n "$log" ] || fail "no diagnostics log in %TEMP%"
    [ -z "$(own lumaveil.log)" ] || fail "a log was written into the user's shut folder"
    grep -q "marker not made: a second start will not ask whether this one runs" "$log" ||
      fail "the log does not say that no marker was made: $(cat "$log")"
    "${AS[@]}" "$WINESERVER" -k || true
    ;;

  read-only-settings-file)
    # A settings file made read-only, in a folder the user may write.
    chown nobody "$WORK/app"
    chmod 444 "$WORK/app/lumaveil.ini"
    as_ordinary_user
    before=$(md5sum <"$WORK/app/lumaveil.ini")
    MARKER="$(own_folder)/lumaveil.pid"  # beside the user's own settings
    change_is_kept true
    [ "$(md5sum <"$WORK/app/lumaveil.ini")" = "$before" ] || fail "the program folder's settings file changed"

    # A folder every user may add to but where none may change another's
    # files (sticky, as a shared program folder often is), with the first
    # user's settings and marker in it: a second user, new here, is not
    # asked whether another Lumaveil runs, and touches neither file.
    rm -rf "$(dirname "$(own lumaveil.ini)")"
    chown root "$WORK/app"
    chmod 1777 "$WORK/app"
    chmod 644 "$WORK/app/lumaveil.ini"
    printf 'Quorvane Lumaveil\r\n' >"$WORK/app/lumaveil.pid"
    change_is_kept true  # the second user's marker, in that user's own folder
    [ -e "$WORK/app/lumaveil.pid" ] || fail "the first user's marker was removed"
    [ "$(md5sum <"$WORK/app/lumaveil.ini")" = "$before" ] || fail "the first user's settings file changed"
    "${AS[@]}" "$WINESERVER" -k || true
    ;;

  read-only-folder-writable-settings)
    # IT let users change lumaveil.ini alone, in a folder where they cannot
    # make files: the settings stay there, the marker goes to the
    # installation's per-user folder, and a second start finds it there.
    chmod 555 "$APP"
    chown nobody "$APP/lumaveil.ini"
    as_ordinary_user
    MARKER="$(own_folder)/lumaveil.pid"
    start_program
    expect_feedback
    (cd "$APP" && exec "${AS[@]}" "$WINE64" lumaveil.exe 2>/dev/null) &
    second=$!
    question=$(lvctl answer no 30) || fail "the second start did not ask whether another Lumaveil runs"
    [ "$question" = "There could be another Lumaveil program running. Do you wish to continue?" ] ||
      fail "the second start asked: $question"
    wait "$second" || fail "the second start, answered No, ended with $?"
    [ -e "$MARKER" ] || fail "the second start removed the first one's marker"
    lvctl press CheckInitialiseLumaveilToMinimumOpacity >/dev/null || fail "the box could not be pressed"
    exit_program
    grep -q "^InitialiseLumaveilToMinimumOpacity= *1" "$APP/lumaveil.ini" ||
      fail "the change did not land in the program folder's settings file: $(cat "$APP/lumaveil.ini")"
    [ -z "$(own lumaveil.ini)" ] || fail "a per-user copy was made"
    "${AS[@]}" "$WINESERVER" -k || true
    ;;

  read-only-installation-beside-portable)
    # An installation into a folder only root may write, at a path past
    # MAX_PATH in scripts the ANSI code page cannot spell, and a portable one
    # in a folder of the user's, with the one copy older versions kept for
    # every installation in %LOCALAPPDATA%\Lumaveil. Each keeps its own
    # settings across starts: the protected one a copy started from that old
    # one (a maximum opacity of 40: alpha 100) rather than from the
    # administrator's (80), the portable one its own file (60: alpha 150),
    # edits by hand included.
    name="Quorvane 训练设置$(printf ' Настройки 用户%.0s' {1..8})"
    protected="$WORK/Program Files/$name/$name"
    portable="$WORK/portable"
    mkdir -p "$protected" "$portable"
    cp "$APP"/* "$protected/"
    cp "$APP"/* "$portable/"
    printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=60\r\n' >"$portable/lumaveil.ini"
    chmod 555 "$protected"
    chown -R nobody "$portable"
    as_ordinary_user
    untied="$(local_app_data)/Lumaveil/lumaveil.ini"
    mkdir -p "$(dirname "$untied")"
    printf '[General]\r\nAutoFade=0\r\nOpacityInhibit=40\r\n' >"$untied"
    chown -R nobody "$(dirname "$untied")"
    before=$(md5sum <"$untied")

    # run DARK CHECKBOX...: a start of $APP that darkens to alpha DARK, with
    # the marker where it should be; the boxes named are pressed.
    run() {
      local dark="$1"
      shift
      start_program
      expect_feedback "$dark"
      for box in "$@"; do lvctl press "$box" >/dev/null || fail "$box could not be pressed"; done
      exit_program
    }
    APP="$protected"
    MARKER="$(own_folder)/lumaveil.pid"
    run 100 CheckInitialiseLumaveilToMinimumOpacity
    APP="$portable"
    MARKER="$portable/lumaveil.pid"
    run 150
    [ ! -e "$(own_folder)" ] || fail "the portable installation got a per-user folder"
    sed -i 's/^OpacityInhibit=.*/OpacityInhibit=70/' "$portable/lumaveil.ini"
    run 175
    grep -q "^InitialiseLumaveilToMinimumOpacity= *0" "$portable/lumaveil.ini" ||
      fail "the portable installation read the other's settings: $(cat "$portable/lumaveil.ini")"
    APP="$protected"
    MARKER="$(own_folder)/lumaveil.pid"
    run 100
    grep -q "^InitialiseLumaveilToMinimumOpacity= *1" "$(own lumaveil.ini)" ||
      fail "the protected installation's change did not last: $(cat "$(own lumaveil.ini)")"
    [ "$(md5sum <"$untied")" = "$before" ] || fail "the copy older versions kept changed"
    "${AS[@]}" "$WINESERVER" -k || true
    ;;

  no-audio-device)
    export PULSE_SERVER=unix:/nonexistent WINEDEBUG=-all,trace+mmdevapi
    start_program
    expect_feedback
    exit_program
    [ "$(volume_calls)" -eq 0 ] || fail "volume calls reached an endpoint that is not there"
    # Nothing is kept while there is no device: each call looks for one again.
    [ "$(device_lookups)" -ge 2 ] || fail "the volume calls stopped looking for a device"
    ;;

  audio-device-removed-and-back)
    start_null_sink "$WORK/pulse"
    trap stop_null_sink EXIT
    pactl() { XDG_RUNTIME_DIR="$WORK/pulse" HOME="$WORK/pulse" command pactl "$@"; }
    export WINEDEBUG=-all,trace+mmdevapi
    start_program
    sleep 1
    [ "$(volume_calls)" -gt 0 ] || fail "no volume call reached the null sink"
    pactl unload-module module-null-sink
    sleep 2
    expect_feedback
    pactl load-module module-null-sink sink_name=lumaveil_null >/dev/null
    back=$(volume_calls)
    sleep 2
    [ "$(volume_calls)" -gt "$back" ] || fail "the volume calls did not reach the sink once it was back"
    expect_feedback
    exit_program
    ;;

  *)
    fail "no scenario $SCENARIO"
    ;;
esac
echo "$SCENARIO: survived"
