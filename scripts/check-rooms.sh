#!/usr/bin/env bash
# Checks that the sources depend one way: every #include "ROOM/..." of a file
# points into the file's own room or one listed above it in rooms.txt.
# Prints each include that points up, naming the file and the include, and
# exits 1 when there is one; files in a room that rooms.txt lacks count too.
#   scripts/check-rooms.sh [SOURCE-TREE]      (default: src/)
set -euo pipefail
SRC="${1:-$(dirname "$0")/../src}"
SRC="${SRC%/}"

declare -A rank
count=0
while read -r room _; do
  [[ -z "$room" || "$room" == \#* ]] && continue
  rank[$room]=$count
  count=$((count + 1))
done <"$SRC/rooms.txt"

upward=0
while IFS= read -r -d '' file; do
  path="${file#"$SRC"/}"
  room="${path%%/*}"
  if [ -z "${rank[$room]+set}" ]; then
    echo "$path: its room $room is not in rooms.txt"
    upward=1
    continue
  fi
  while IFS= read -r include; do
    target="${include%%/*}"
    # A header beside the file or made by the build, or none of the project's.
    [[ "$target" == "$include" || -z "${rank[$target]+set}" ]] && continue
    if ((rank[$target] > rank[$room])); then
      echo "$path: #include \"$include\" points up: $room lies below $target"
      upward=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$SRC" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.in' \) -print0 |
  sort -z)
exit $upward
