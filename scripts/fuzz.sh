#!/usr/bin/env bash
# Long fuzz runs, on demand and never part of the tests: the settings reader
# and the simulated host's script parser under libFuzzer, 10 million inputs
# each unless told otherwise. Crashes land in build/fuzz/findings/.
#   scripts/fuzz.sh [runs per target]
set -euo pipefail
source "$(dirname "$0")/common.sh"
RUNS=${1:-10000000}

ensure_packages
CC=clang CXX=clang++ configure_build "$BUILD/fuzz" -DLUMAVEIL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
mkdir -p "$BUILD/fuzz/findings"
for target in settings_reader host_session; do
  mkdir -p "$BUILD/fuzz/corpus-$target"
  echo "== $target: $RUNS inputs"
  dict=()
  [ -f "$ROOT/fuzz/$target.dict" ] && dict=(-dict="$ROOT/fuzz/$target.dict")
  "$BUILD/fuzz/bin/fuzz_$target" -runs="$RUNS" -seed=1 -artifact_prefix="$BUILD/fuzz/findings/$target-" \
    "${dict[@]}" "$BUILD/fuzz/corpus-$target" 2>&1 | grep -E "^(Done|==[0-9]+==|SUMMARY)|crash-|leak-|timeout-" || true
done
echo "== findings: $(find "$BUILD/fuzz/findings" -type f | wc -l)"
