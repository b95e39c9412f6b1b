#!/usr/bin/env bash
# The converter's image path (decode through the 12000-pixel thumbnail, encode) on a
# 6000 × 4000 photo against the `vips` command line doing the same, and against ImageMagick's
# `convert`; runs alternate pair by pair. Usage: bench/images.sh <release build folder>
set -euo pipefail
build=$1
ours=$build/bin/qivo_bench_images
work=$(mktemp -d "${TMPDIR:-/tmp}/qivo-bench-images.XXXXXX")
trap 'rm -rf "$work"' EXIT

photo=$work/photo.jpg
"$ours" photo "$photo"

# run <label> <command…>: appends "<µs> <peak kB> <CPU s>" to $work/<label>.
run() {
  local label=$1; shift
  rm -f "$work"/out.*
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/mem" "$@" >/dev/null 2>"$work/err" || {
    echo "bench images: $label failed: $(cat "$work/err")" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/mem" | awk '{ print $1, $2 + $3 }')" \
    >>"$work/$label"
}

# compare <what> <reference> <pairs> <our command> -- <reference command>
compare() {
  local what=$1 reference=$2 pairs=$3; shift 3
  local ourCommand=() refCommand=()
  while [ "$1" != "--" ]; do ourCommand+=("$1"); shift; done
  shift
  refCommand=("$@")
  rm -f "$work/ours" "$work/ref"
  run ours "${ourCommand[@]}"  # warm the caches once, then discard
  rm -f "$work/ours"
  for ((i = 0; i < pairs; i++)); do
    if (( i % 2 == 0 )); then run ours "${ourCommand[@]}"; run ref "${refCommand[@]}"
    else run ref "${refCommand[@]}"; run ours "${ourCommand[@]}"; fi
  done
  local median
  median=$(paste -d ' ' "$work/ours" "$work/ref" | awk '{ printf "%.6f\n", $1 / $4 }' | sort -g |
    awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
  paste -d ' ' "$work/ours" "$work/ref" | awk -v what="$what" -v ref="$reference" -v median="$median" '
    { if ($2 > om) om = $2; if ($5 > rm) rm = $5; ot += $1; rt += $4; oc += $3; rc += $6 }
    END {
      printf "  (%d pairs; mean wall ours %.2f s, %s %.2f s; mean CPU ours %.2f s, %s %.2f s)\n",
             NR, ot / NR / 1e6, ref, rt / NR / 1e6, oc / NR, ref, rc / NR
      printf "bench %s-vs-%s ratio=%.2f ours_peak_mb=%d ref_peak_mb=%d\n",
             what, ref, median, om / 1024 + 0.5, rm / 1024 + 0.5
    }'
}

thumb=(vips thumbnail "$photo")
size=(12000 --height 12000 --size down)
compare images-png vips 7 "$ours" convert "$photo" "$work/out.png" png 0.9 -- \
  "${thumb[@]}" "$work/out.png" "${size[@]}"
compare images-jpg vips 9 "$ours" convert "$photo" "$work/out.jpg" jpg 0.9 -- \
  "${thumb[@]}" "$work/out.jpg[Q=90]" "${size[@]}"
compare images-heic vips 5 "$ours" convert "$photo" "$work/out.heic" heic 0.9 -- \
  "${thumb[@]}" "$work/out.heic[Q=90]" "${size[@]}"
compare images-png convert 5 "$ours" convert "$photo" "$work/out.png" png 0.9 -- \
  convert "$photo" -auto-orient -resize '12000x12000>' "$work/out.png"
compare images-jpg convert 5 "$ours" convert "$photo" "$work/out.jpg" jpg 0.9 -- \
  convert "$photo" -auto-orient -resize '12000x12000>' -quality 90 "$work/out.jpg"
