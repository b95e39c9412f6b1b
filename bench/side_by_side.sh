# Sourced by the benchmark drivers. Runs two commands alternately and prints one line
#   bench <name> ratio=<median of ours ÷ reference over the pairs> ours_peak_mb=<n> ref_peak_mb=<n>
# Usage: compare <name> <pairs>, with the arrays ours_cmd and ref_cmd set and, optionally, a
# function prepare that runs (untimed) before every single run, and a function ours_after that
# runs (untimed) after each of our runs and prints the peak kB of processes of ours that the
# command left running (a service it started), added to the command's own peak; ref_after does
# the same for the reference's runs.

_run_timed() {  # <memory file> <command…>; prints elapsed nanoseconds
  local memory=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$memory" "$@" >/dev/null 2>&1 || {
    echo "bench: command failed: $*" >&2
    return 1
  }
  end=$(date +%s%N)
  echo $((end - start))
}

compare() {
  local name=$1 pairs=$2 memory ratios="" ours_peak=0 ref_peak=0 i t_ours t_ref kb
  memory=$(mktemp)
  # One untimed run of each side first: disk caches, font caches, a profile made once.
  declare -F prepare >/dev/null && prepare
  _run_timed "$memory" "${ours_cmd[@]}" >/dev/null || return 1
  declare -F ours_after >/dev/null && ours_after >/dev/null
  declare -F prepare >/dev/null && prepare
  _run_timed "$memory" "${ref_cmd[@]}" >/dev/null || return 1
  declare -F ref_after >/dev/null && ref_after >/dev/null
  for ((i = 0; i < pairs; i++)); do
    # Alternate which side goes first so neither always finds the caches warmer.
    if ((i % 2 == 0)); then
      declare -F prepare >/dev/null && prepare
      t_ours=$(_run_timed "$memory" "${ours_cmd[@]}") || return 1
      kb=$(tail -n1 "$memory"); declare -F ours_after >/dev/null && kb=$((kb + $(ours_after)))
      ((kb > ours_peak)) && ours_peak=$kb
      declare -F prepare >/dev/null && prepare
      t_ref=$(_run_timed "$memory" "${ref_cmd[@]}") || return 1
      kb=$(tail -n1 "$memory"); declare -F ref_after >/dev/null && kb=$((kb + $(ref_after)))
      ((kb > ref_peak)) && ref_peak=$kb
    else
      declare -F prepare >/dev/null && prepare
      t_ref=$(_run_timed "$memory" "${ref_cmd[@]}") || return 1
      kb=$(tail -n1 "$memory"); declare -F ref_after >/dev/null && kb=$((kb + $(ref_after)))
      ((kb > ref_peak)) && ref_peak=$kb
      declare -F prepare >/dev/null && prepare
      t_ours=$(_run_timed "$memory" "${ours_cmd[@]}") || return 1
      kb=$(tail -n1 "$memory"); declare -F ours_after >/dev/null && kb=$((kb + $(ours_after)))
      ((kb > ours_peak)) && ours_peak=$kb
    fi
    echo "  pair $((i + 1)): ours $((t_ours / 1000000)) ms, reference $((t_ref / 1000000)) ms" >&2
    ratios+="$(awk -v a="$t_ours" -v b="$t_ref" 'BEGIN { printf "%.6f", a / b }')"$'\n'
  done
  rm -f "$memory"
  local ratio
  ratio=$(printf '%s' "$ratios" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.2f", v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "bench $name ratio=$ratio ours_peak_mb=$(((ours_peak + 512) / 1024)) ref_peak_mb=$(((ref_peak + 512) / 1024))"
}
