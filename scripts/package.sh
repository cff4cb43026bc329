#!/usr/bin/env bash
# Builds the downloads from the sources alone: for 64-bit and 32-bit Windows,
# dist/lumaveil-VERSION-winNN.zip, each holding a stripped, statically linked
# lumaveil.exe and the user guide. Beside each goes its symbols archive for
# support, dist/lumaveil-VERSION-winNN-symbols.zip: the same exe unstripped
# and a label with its build id (build-id.txt), which scripts/symbolize.sh
# reads a crash note with. Prints each exe's size and build id, and fails
# when a symbols archive does not fit its download.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
DIST="$ROOT/dist"
mkdir -p "$DIST"
for target in x86_64:win64 i686:win32; do
  arch=${target%%:*}
  name=${target#*:}
  dir="$BUILD/package-$name"
  # Optimised as the tests' builds are (-O2), so what ships is what was
  # tested; the debugging information goes with the strip.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" >/dev/null
  cmake --build "$dir" --target lumaveil >/dev/null
  # The version as the project defines it, from the header the build made.
  version=$(sed -n 's/^#define LUMAVEIL_VERSION_TEXT "\(.*\)"$/\1/p' "$dir/generated/version.h")
  stage="$dir/stage/lumaveil-$version"
  rm -rf "$dir/stage"
  mkdir -p "$stage"
  "$arch-w64-mingw32-strip" -o "$stage/lumaveil.exe" "$dir/bin/lumaveil.exe"
  sed "s/@VERSION@/$version/" "$ROOT/docs/user-guide.txt" | sed 's/$/\r/' >"$stage/user-guide.txt"
  zip="$DIST/lumaveil-$version-$name.zip"
  rm -f "$zip"
  (cd "$dir/stage" && cmake -E tar cf "$zip" --format=zip "lumaveil-$version")
  size=$(stat -c %s "$stage/lumaveil.exe")
  echo "$zip: lumaveil.exe $size bytes ($((size / 1024)) KiB; the goal is at most 1024)"

  # The symbols: the very exe the download's was stripped from.
  id=$(build_id "$dir/bin/lumaveil.exe")
  symbols="lumaveil-$version-$name-symbols"
  rm -rf "$dir/symbols"
  mkdir -p "$dir/symbols/$symbols"
  cp "$dir/bin/lumaveil.exe" "$dir/symbols/$symbols/lumaveil.exe"
  printf 'Build id: %s\r\n' "$id" >"$dir/symbols/$symbols/build-id.txt"
  rm -f "$DIST/$symbols.zip"
  (cd "$dir/symbols" && cmake -E tar cf "$DIST/$symbols.zip" --format=zip "$symbols")
  check_symbols "$zip"
  echo "$DIST/$symbols.zip: build id $id"
done
