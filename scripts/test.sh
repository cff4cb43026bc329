#!/usr/bin/env bash
# Installs what is missing, builds the native tests and both Windows targets,
# runs every test layer and ends with "N passed, N failed" (and ", N
# skipped" when a test skipped, each named with its reason above).
set -uo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
skipped=0
LOGS="$BUILD/test-logs"
mkdir -p "$LOGS"

# The sources depend one way (src/rooms.txt); the check refuses a tree whose
# lower room includes a higher one, and names the include.
run_step rooms bash "$ROOT/scripts/check-rooms.sh"
refuses_upward_include() {
  local out
  out=$(bash "$ROOT/scripts/check-rooms.sh" "$ROOT/tests/rooms/upward-include") && return 1
  echo "$out"
  [ "$out" = 'low/widget.h: #include "high/gadget.h" points up: low lies below high' ]
}
run_step rooms-refuse-an-upward-include refuses_upward_include

# Native: the portable logic and the simulated host's session code.
if run_build build-native configure_build "$BUILD/native"; then
  run_gtest unit "$BUILD/native/bin/unit_tests"
  run_gtest host-sim "$BUILD/native/bin/host_sim_tests"
fi

# The same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
if run_build build-sanitize configure_build "$BUILD/sanitize" -DLUMAVEIL_SANITIZE=ON; then
  run_gtest unit-sanitize "$BUILD/sanitize/bin/unit_tests"
  run_gtest host-sim-sanitize "$BUILD/sanitize/bin/host_sim_tests"
fi

# The settings reader and the simulated host's script parser under libFuzzer,
# for a bounded number of inputs each.
build_fuzz() {
  CC=clang CXX=clang++ configure_build "$BUILD/fuzz" -DLUMAVEIL_FUZZ=ON -DBUILD_TESTING=OFF
}
if run_build build-fuzz build_fuzz; then
  for target in settings_reader host_session; do
    mkdir -p "$BUILD/fuzz/corpus-$target"
    dict=()
    [ -f "$ROOT/fuzz/$target.dict" ] && dict=(-dict="$ROOT/fuzz/$target.dict")
    run_step "fuzz-${target//_/-}" "$BUILD/fuzz/bin/fuzz_$target" -runs=300000 -seed=1 "${dict[@]}" \
      "$BUILD/fuzz/corpus-$target"
  done
fi

# Windows: the 32-bit build must compile and link; the 64-bit one runs here.
run_build build-win32 build_win32

# The exe and the DLL need nothing beside them but the system's own DLLs.
check_static_runtime() {
  local arch file found=0
  for arch in x86_64:win64 i686:win32; do
    for file in lumaveil.exe quorvane.dll; do
      "${arch%%:*}-w64-mingw32-objdump" -p "$BUILD/${arch#*:}/bin/$file" | grep "DLL Name" |
        grep -i -E "libstdc|libgcc|libwinpthread" && found=1
    done
  done
  return $found
}
# The downloads: each zip holds the guide and an exe for its machine that
# needs nothing but the system's own DLLs, and has its symbols archive of
# the same build beside it.
check_packages() {
  local version target arch machine zip listing dll unpacked
  version=$(sed -n 's/^project(lumaveil VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  for target in x86_64:win64:pei-x86-64 i686:win32:pei-i386; do
    IFS=: read -r arch name machine <<<"$target"
    zip="$ROOT/dist/lumaveil-$version-$name.zip"
    check_symbols "$zip" || return 1
    listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
    [ "$listing" = "lumaveil-$version/ lumaveil-$version/lumaveil.exe lumaveil-$version/user-guide.txt " ] ||
      { echo "$zip holds: $listing"; return 1; }
    unpacked="$BUILD/package-$name/unpacked"
    rm -rf "$unpacked" && mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    "$arch-w64-mingw32-objdump" -f "$unpacked/lumaveil-$version/lumaveil.exe" | grep -q "file format $machine" ||
      { echo "$zip: not a $machine executable"; return 1; }
    for dll in $("$arch-w64-mingw32-objdump" -p "$unpacked/lumaveil-$version/lumaveil.exe" |
      sed -n 's/.*DLL Name: //p'); do
      case "${dll,,}" in
        kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | ole32.dll | version.dll | msvcrt.dll | advapi32.dll) ;;
        *) echo "$zip: lumaveil.exe imports $dll"; return 1 ;;
      esac
    done
  done
}
if run_build package bash "$ROOT/scripts/package.sh"; then
  run_step packages check_packages
fi

if run_build build-win64 build_windows; then
  run_step static-runtime check_static_runtime
  start_xvfb && prepare_wine
  E2E_LOGS="$BUILD/e2e-logs" run_windows_tests "$BUILD/win64/bin"
  # Every line those runs logged is one the user guide's legend explains.
  run_step log-legend "$BUILD/native/bin/log_legend_check" "$ROOT/docs/user-guide.txt" "$BUILD/e2e-logs"
  # Faults made by changing the machine under the running program.
  for scenario in read-only-folder read-only-settings-file read-only-folder-writable-settings \
    read-only-installation-beside-portable no-audio-device audio-device-removed-and-back; do
    run_step "fault-$scenario" bash "$ROOT/tests/e2e/faults.sh" "$scenario"
  done
  stop_wine
  stop_xvfb
fi

counts_line
[ "$failed" -eq 0 ]
