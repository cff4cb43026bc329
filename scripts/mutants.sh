#!/usr/bin/env bash
# Breaks the program on purpose, one small edit at a time, and checks that
# the tests notice: each row below names a file, a text in it, what to put
# instead, and the tests that must then fail. A break that every test lets
# through ("SURVIVED") shows a check that cannot fail.
#
#   scripts/mutants.sh            every row
#   scripts/mutants.sh ID...      those rows
#   scripts/mutants.sh --list     the ids
#
# Each row is applied to a scratch copy of the work tree (build/mutants/tree),
# built incrementally there and run; the work tree itself is never touched.
# Prints one line per row, "killed ID" or "SURVIVED ID", then
# "N killed, N survived", and exits non-zero when a row survives, its text
# is no longer found once in its file, it does not build, or its tests fail
# without the break. On demand only: it builds many times.
#
# When you change code that a row edits, keep its text true; when you build
# a rule, add a row that breaks it.
set -uo pipefail
source "$(dirname "$0")/common.sh"

MUTANTS="$BUILD/mutants"
TREE="$MUTANTS/tree"
LOGS="$MUTANTS/logs"

IDS=() FILES=() FINDS=() REPLACES=() RUNNERS=() FILTERS=()

# row ID FILE FIND REPLACE RUNNER FILTER
#   RUNNER: unit (native unit_tests), host-sim (native host_sim_tests),
#   win (win_tests.exe), e2e (e2e_tests.exe on one screen), e2e-audio (the
#   same with a null sink and Wine's mmdevapi trace, as the test command runs
#   AudioFeedback, DiagnosticsLog and Crash), two-screens (e2e_tests.exe on
#   two screens), two-screens-stacked (the same under a window manager).
#   FILTER: a GoogleTest filter.
row() {
  IDS+=("$1") FILES+=("$2") FINDS+=("$3") REPLACES+=("$4") RUNNERS+=("$5") FILTERS+=("$6")
}

# ---- The table -------------------------------------------------------------

# The topmost keeper.

# The cover.

# The guardian.

# The host's thread.

# Settings, the marker and the installation.

# The crash note and the fault path.

# The log and the panel.

# The overlay's opacity.
row opacity-alpha-rounds-down src/overlay/frm_lumaveil.cpp 'std::nearbyint(level * 2.5)' 'std::floor(level * 2.5)' \
  unit 'OverlayTest.OpacityMaps*'

# ---- Running it --------------------------------------------------------------

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${IDS[@]}"
  exit 0
fi

selected=()
if [ $# -eq 0 ]; then
  selected=("${!IDS[@]}")
else
  for id in "$@"; do
    found=""
    for i in "${!IDS[@]}"; do [ "${IDS[$i]}" = "$id" ] && found=$i; done
    [ -n "$found" ] || { echo "no row $id (scripts/mutants.sh --list)"; exit 2; }
    selected+=("$found")
  done
fi

ensure_packages || exit 2
rm -rf "$LOGS"
mkdir -p "$LOGS"

# The work tree as it is now, committed or not. Only files that differ are
# copied, and then get a new time: the scratch builds stay incremental, and
# no object built from a break outlives it.
refresh_tree() {
  mkdir -p "$TREE"
  local file
  while IFS= read -r -d '' file; do
    cmp -s "$ROOT/$file" "$TREE/$file" && continue
    mkdir -p "$TREE/$(dirname "$file")"
    cp "$ROOT/$file" "$TREE/$file"
  done < <(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard)
}

# Puts FILE back as the work tree has it, newer than what the break built.
restore() { cp "$ROOT/$1" "$TREE/$1"; }

# apply FILE FIND REPLACE: the edit, where FIND occurs exactly once.
apply() {
  FIND="$2" REPLACE="$3" perl -0777 -i -e '
    local $/; my $text = <>; my $find = $ENV{FIND};
    my $count = () = $text =~ /\Q$find\E/g;
    if ($count != 1) { print STDERR "found $count times\n"; print $text; exit 3; }
    my $at = index($text, $find);
    substr($text, $at, length($find)) = $ENV{REPLACE};
    print $text;' "$TREE/$1"
}

build_native() {
  cmake -S "$TREE" -B "$MUTANTS/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build "$MUTANTS/native" -j"$(nproc)" --target unit_tests host_sim_tests
}

build_win64() {
  cmake -S "$TREE" -B "$MUTANTS/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$TREE/cmake/mingw-x86_64.cmake" >/dev/null &&
    cmake --build "$MUTANTS/win64" -j"$(nproc)" --target win_tests e2e_tests lumaveil lumaveil_faults quorvane
}

builder_for() {
  case "$1" in
    unit | host-sim) echo build_native ;;
    *) echo build_win64 ;;
  esac
}

WINDOWS_READY=""
windows_ready() {
  [ -n "$WINDOWS_READY" ] && return 0
  start_xvfb && prepare_wine "$MUTANTS/wineprefix" && WINDOWS_READY=1
}

# run_tests RUNNER FILTER: the tests, as the test command runs them; their
# exit status.
run_tests() {
  local runner="$1" filter="$2" bin="$MUTANTS/win64/bin" rc
  case "$runner" in
    unit) timeout 600 "$MUTANTS/native/bin/unit_tests" --gtest_filter="$filter" ;;
    host-sim) timeout 600 "$MUTANTS/native/bin/host_sim_tests" --gtest_filter="$filter" ;;
    win) windows_ready && timeout 900 "$WINE64" "$bin/win_tests.exe" --gtest_filter="$filter" ;;
    e2e) windows_ready && timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter" ;;
    e2e-audio)
      windows_ready && start_null_sink "$MUTANTS/pulse" || return 2
      local trace="$LOGS/audio-trace.log"
      : >"$trace"
      WINEDEBUG=-all,trace+mmdevapi LUMAVEIL_TRACE_LOG="$("$WINE64" winepath -w "$trace" 2>/dev/null)" \
        timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter" 2>"$trace"
      rc=$?
      stop_null_sink
      return $rc
      ;;
    two-screens | two-screens-stacked)
      windows_ready && stop_wine && start_two_screens || return 2
      [ "$runner" = two-screens ] || start_window_manager
      timeout 900 "$WINE64" "$bin/e2e_tests.exe" --gtest_filter="$filter"
      rc=$?
      stop_two_screens
      return $rc
      ;;
    *) echo "no runner $runner"; return 2 ;;
  esac
}

cleanup() {
  stop_wine
  stop_null_sink
  stop_two_screens
  stop_xvfb
}
trap cleanup EXIT

echo "== copying the work tree to $TREE"
refresh_tree

killed=0
survived=0
broken=0
declare -A BASELINE  # runner and filter -> pass or fail, without any break

for i in "${selected[@]}"; do
  id="${IDS[$i]}" file="${FILES[$i]}" runner="${RUNNERS[$i]}" filter="${FILTERS[$i]}"
  log="$LOGS/$id.log"
  build=$(builder_for "$runner")
  # The row's tests must pass as the tree is, or a failure proves nothing.
  key="$runner $filter"
  if [ -z "${BASELINE[$key]:-}" ]; then
    if $build >"$LOGS/baseline-build.log" 2>&1 && run_tests "$runner" "$filter" >"$LOGS/baseline-$id.log" 2>&1; then
      BASELINE[$key]=pass
    else
      BASELINE[$key]=fail
    fi
  fi
  if [ "${BASELINE[$key]}" != pass ]; then
    echo "BROKEN $id: its tests fail without the break ($LOGS/baseline-$id.log)"
    broken=$((broken + 1))
    continue
  fi
  if ! apply "$file" "${FINDS[$i]}" "${REPLACES[$i]}" >"$log" 2>&1; then
    echo "BROKEN $id: its text is no longer found once in $file"
    broken=$((broken + 1))
    restore "$file"
    continue
  fi
  if ! $build >>"$log" 2>&1; then
    echo "BROKEN $id: does not build ($log)"
    broken=$((broken + 1))
  elif run_tests "$runner" "$filter" >>"$log" 2>&1; then
    echo "SURVIVED $id"
    survived=$((survived + 1))
  else
    echo "killed $id"
    killed=$((killed + 1))
  fi
  restore "$file"
done

summary="$killed killed, $survived survived"
[ "$broken" -eq 0 ] || summary+=", $broken broken"
echo "$summary"
[ "$survived" -eq 0 ] && [ "$broken" -eq 0 ]
