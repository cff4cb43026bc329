#!/usr/bin/env bash
# Turns each lumaveil.exe+0x... of a crash note into the function and the
# source line it lies in, with the symbols of the build that wrote the note;
# also each lumaveil+0x..., as WinDbg writes the program's frames, in a
# stack from the note's dump pasted into a copy of the note:
#
#   scripts/symbolize.sh NOTE [SYMBOLS]
#
# SYMBOLS: a symbols archive (lumaveil-VERSION-winNN-symbols.zip, made
# beside each download by scripts/package.sh) or an unstripped lumaveil.exe;
# by default the archive in dist/ of the note's version and bitness.
# Prints the build id, then one line per address, "lumaveil.exe+0x1a2b:
# Function() at FILE:LINE", and under it one "(inlined by) ..." line for
# each function the compiler put there inline. Symbols whose build id is not
# the note's are of another build and would name wrong functions: the
# script says so and stops (exit status 1). Needs the mingw-w64 binutils of
# the note's bitness.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 NOTE [SYMBOLS]" >&2; exit 2; }
note=$1
[ -f "$note" ] || { echo "$note: no such file" >&2; exit 2; }
text=$(tr -d '\r' <"$note")

# "Program: Lumaveil 1.3.7, 64-bit" and "Build id: <32 hex digits>".
program=$(sed -n 's/^Program: Lumaveil \(.*\), \(32\|64\)-bit$/\1 \2/p' <<<"$text" | head -1)
[ -n "$program" ] || { echo "$note: no line \"Program: Lumaveil VERSION, NN-bit\": not a note of Lumaveil" >&2; exit 2; }
version=${program% *}
bits=${program##* }
note_id=$(sed -n 's/^Build id: \([0-9a-f]\{32\}\)$/\1/p' <<<"$text" | head -1)
if [ "$bits" = 64 ]; then
  arch=x86_64 machine=pei-x86-64
else
  arch=i686 machine=pei-i386
fi

symbols=${2:-$ROOT/dist/lumaveil-$version-win$bits-symbols.zip}
[ -f "$symbols" ] || { echo "$symbols: no such file (the symbols of the note's build)" >&2; exit 2; }
exe=$symbols
if [[ "$symbols" == *.zip ]]; then
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  archive=$(realpath "$symbols")
  (cd "$unpacked" && cmake -E tar xf "$archive")
  exe=$(find "$unpacked" -name lumaveil.exe | head -1)
  [ -n "$exe" ] || { echo "$symbols holds no lumaveil.exe" >&2; exit 2; }
fi

"$arch-w64-mingw32-objdump" -f "$exe" | grep -q "file format $machine$" ||
  { echo "$symbols: not a $bits-bit exe, as the note's program is" >&2; exit 2; }
headers=$("$arch-w64-mingw32-objdump" -p "$exe")
symbols_id=$(sed -n 's/.*(format RSDS signature \([0-9a-f]*\) age .*/\1/p' <<<"$headers" | head -1)
if [ -z "$note_id" ]; then
  echo "the note names no build id: whether these symbols fit it cannot be told" >&2
elif [ "$symbols_id" != "$note_id" ]; then
  echo "build id ${symbols_id:-(none)} of $symbols differs from the note's, $note_id: these symbols are of another build" >&2
  exit 1
else
  echo "build id $note_id, the note's and the symbols'"
fi

base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$headers")
places=$(grep -o -i 'lumaveil\(\.exe\)\?+0x[0-9a-f]\+' <<<"$text" | awk '!seen[$0]++' || true)
[ -n "$places" ] || { echo "no lumaveil.exe+0x... in $note: nothing of the program's code to name"; exit 0; }
while read -r place; do
  offset=${place#*+}
  # The note's offset is from where the exe lay; its symbols are at the
  # addresses it asked to lie at, its image base.
  address=$(printf '0x%x' $((16#$base + offset)))
  first=1
  while IFS= read -r line; do
    if [ $first = 1 ]; then echo "$place: $line"; else echo "    $line"; fi
    first=0
  # Demangled apart: the 32-bit addr2line's own -C takes one underscore too
  # many off the names before it demangles them, and fails.
  done < <("$arch-w64-mingw32-addr2line" -e "$exe" -f -i -p "$address" | "$arch-w64-mingw32-c++filt" -n |
    sed 's/^ *//')
done <<<"$places"
