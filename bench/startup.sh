#!/usr/bin/env bash
# Start-up: each edition against a minimal Qt Quick window of the same Qt (the floor), on a
# private X server: time from exec to the first frame, and resident memory at that frame.
# Usage: bench/startup.sh <release build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QIVO_BENCH_DISPLAY:-}" ]; then
  QIVO_BENCH_DISPLAY=1 exec "$here/../scripts/with-xvfb" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export QT_QPA_PLATFORM=xcb

probe() { "$build/bin/startup_probe" "$@"; }
floor=$build/bin/startup_floor
pairs=9

for edition in cleaner converter; do
  ours=$build/bin/qivo-$edition
  # Untimed runs first: font caches, the QML disk cache, the shader cache.
  probe "$ours" >/dev/null
  probe "$floor" >/dev/null
  ratios="" ours_mem=0 ref_mem=0
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      read -r t_ours m_ours _ < <(probe "$ours")
      read -r t_ref m_ref _ < <(probe "$floor")
    else
      read -r t_ref m_ref _ < <(probe "$floor")
      read -r t_ours m_ours _ < <(probe "$ours")
    fi
    echo "  pair $((i + 1)): ours $t_ours ms ${m_ours} kB, floor $t_ref ms ${m_ref} kB" >&2
    ((m_ours > ours_mem)) && ours_mem=$m_ours
    ((m_ref > ref_mem)) && ref_mem=$m_ref
    ratios+="$(awk -v a="$t_ours" -v b="$t_ref" 'BEGIN { printf "%.6f", a / b }')"$'\n'
  done
  ratio=$(printf '%s' "$ratios" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.2f", v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "bench startup-$edition-vs-qtquick ratio=$ratio ours_peak_mb=$(((ours_mem + 512) / 1024)) ref_peak_mb=$(((ref_mem + 512) / 1024))"
done
