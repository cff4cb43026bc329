#!/usr/bin/env bash
# Draws timeline.png from a demo run's records in FOLDER: the host's feedback
# status (its call log), the overlay's opacity (alpha.log, sampled from
# outside by lvctl watch) and the output volume (volume-trace.log, Wine's
# mmdevapi trace of the endpoint volume calls), one above the other on one
# time axis. All three carry the system's tick count in ms.
#   scripts/timeline.sh FOLDER
set -euo pipefail
DIR="$1"

# The window of time the alpha samples cover.
read -r first last < <(awk 'NR == 1 { f = $1 } { l = $1 } END { print f, l }' "$DIR/alpha.log")

awk -v first="$first" -v last="$last" '
  / # quorvane-sim started/ { sub(/.*tick /, ""); t0 = $1 + 0; next }
  $2 == "qvAPIGetFeedbackStatus" {
    tick = t0 + $1
    if (tick >= first && tick <= last) printf "%.3f %s\n", (tick - first) / 1000, $4
  }' "$DIR/quorvane-sim.log" >"$DIR/timeline-feedback.dat"

awk -v first="$first" -v last="$last" '
  $2 >= 0 && $1 <= last { printf "%.3f %.1f\n", ($1 - first) / 1000, $2 / 2.5 }' \
  "$DIR/alpha.log" >"$DIR/timeline-opacity.dat"

# The volume set last before the window holds at its start.
awk -v first="$first" -v last="$last" -F'[:(,]' '
  /AEV_SetMasterVolumeLevelScalar \(/ {
    tick = $1 * 1000
    volume = $(NF - 1) * 100
    if (tick < first) { before = volume; next }
    if (before != "") { printf "0 %.0f\n", before; before = "" }
    if (tick <= last) printf "%.3f %.0f\n", (tick - first) / 1000, volume
  }' "$DIR/volume-trace.log" >"$DIR/timeline-volume.dat"

span=$(awk -v f="$first" -v l="$last" 'BEGIN { printf "%.1f", (l - f) / 1000 }')
# Before the host sends data it asks for no feedback status.
data_from=$(awk 'NR == 1 { print $1 }' "$DIR/timeline-feedback.dat")
gnuplot <<GNUPLOT
set terminal pngcairo size 1000,640 font "Liberation Sans,11"
set output "$DIR/timeline.png"
set multiplot layout 3,1 title "Lumaveil over a simulated Quorvane session: the host says inhibit (1) or give feedback (2)" font ",13"
set xrange [0:$span]
set grid xtics ytics lc rgb "#dddddd"
set lmargin 14
set key off
set format x ""
set ylabel "feedback status"
set yrange [0.5:2.5]
set ytics ("1 inhibit" 1, "2 clear" 2)
set label 1 "host starting up" at ${data_from:-0} / 2, 1.5 center
plot "$DIR/timeline-feedback.dat" using 1:2 with steps lw 2 lc rgb "#444444"
unset label 1
set ylabel "overlay opacity %"
set yrange [-5:105]
set ytics 0,20,100
plot "$DIR/timeline-opacity.dat" using 1:2 with steps lw 2 lc rgb "#000000"
set format x "%g"
set xlabel "seconds"
set ylabel "output volume %"
plot "$DIR/timeline-volume.dat" using 1:2 with steps lw 2 lc rgb "#1f77b4"
unset multiplot
GNUPLOT
echo "   $DIR/timeline.png"
