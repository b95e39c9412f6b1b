#!/usr/bin/env bash
# What converting each file in its own worker costs: the same conversions in one process against
# one worker per file forked by the worker host into its sandbox (what the program does), one
# sandboxed worker started anew per file (process, sandbox and library start), and one
# unsandboxed worker started anew per file; small pictures show the cost per file, a 6000 × 4000
# photo its share of real work, and a 1920 × 1080 picture encoded as HEIC (an encoder that sizes
# its threads by the machine's memory nodes) that the sandbox hides nothing it needs.
# Usage: bench/worker.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-7}
bench=$build/bin/qivo_bench_worker

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vips black "$work/small.png" 64 64 --bands 3
"$build/bin/qivo_bench_images" photo "$work/photo.jpg"
vips thumbnail "$work/photo.jpg" "$work/screen.png" 1920 --height 1080 --size force
vips thumbnail "$work/photo.jpg" "$work/picture.png" 200

# side <name> <files> <mode> <input> <ext>: compares <mode> with in-process conversion and
# prints, from the pairs, the median extra time per file.
side() {
  local name=$1 files=$2 mode=$3 input=$4 ext=$5
  ours_cmd=("$bench" "$mode" "$files" "$input" "$ext")
  ref_cmd=("$bench" inprocess "$files" "$input" "$ext")
  compare "$name" "$pairs" 2>"$work/pairs"
  sed -n 's/.*ours \([0-9]*\) ms, reference \([0-9]*\) ms/\1 \2/p' "$work/pairs" |
    awk -v files="$files" '{ printf "%.3f\n", ($1 - $2) / files }' | sort -g |
    awk -v name="$name" '{ d[NR] = $1 }
      END { m = (NR % 2) ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
            printf "  (%s: %.1f ms more per file than in one process, median of %d pairs)\n",
                   name, m, NR }'
}

side worker-hosted-small-png-vs-inprocess 20 hosted "$work/small.png" png
side worker-sandboxed-small-png-vs-inprocess 20 sandboxed "$work/small.png" png
side worker-unsandboxed-small-png-vs-inprocess 20 unsandboxed "$work/small.png" png
side worker-hosted-photo-jpg-vs-inprocess 3 hosted "$work/photo.jpg" jpg
side worker-heic-vs-inprocess 4 hosted "$work/screen.png" heic
# Through a model run, from the click to the rows' status, each file in its own sandboxed worker:
# one small picture against a one-shot vips, and 50 against the same conversions in one process.
TMPDIR=$work "$build/bin/qivo_bench_model_run" first-file "$work/picture.png" "$pairs"
TMPDIR=$work "$build/bin/qivo_bench_model_run" batch "$work/picture.png" 50 "$pairs"
