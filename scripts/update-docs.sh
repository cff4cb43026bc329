#!/usr/bin/env bash
# Puts small copies of the demo's pictures (scripts/run.sh) into docs/ for
# the README: the panel and overlay cut out, colours reduced.
set -euo pipefail
source "$(dirname "$0")/common.sh"
DEMO="$BUILD/demo"
mkdir -p "$ROOT/docs"
for shot in 1-run-darkened 2-run-clear 3-setup 4-progressive; do
  convert "$DEMO/shot-$shot.png" -crop 1010x610+0+0 +repage -colors 96 "$ROOT/docs/$shot.png"
done
convert "$DEMO/shot-5-setup-144dpi.png" -crop 1520x920+0+0 +repage -resize 75% -colors 96 \
  "$ROOT/docs/5-setup-144dpi.png"
convert "$DEMO/shot-6-two-screens.png" -resize 25% -colors 96 "$ROOT/docs/6-two-screens.png"
convert "$DEMO/timeline.png" -colors 32 "$ROOT/docs/timeline.png"
ls -la "$ROOT/docs"/*.png
