#!/usr/bin/env bash
# What the document tool's kept LibreOffice profile is worth when the tool starts LibreOffice
# itself (no warm document service), on a small DOCX to ODT:
#   document-profile-kept-vs-empty: starting from the profile kept in the cache folder, against
#     starting from an empty profile, with no cache folder to keep one in.
# Both sides are the same tool; the service is kept out by a file where its folder would be.
# LibreOffice runs in its own process namespace, whose memory never reaches the tool's
# accounting: its processes are sampled while they run, and the peak is the sum of each one's
# high-water mark.
# Usage: bench/document-profile.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-11}
tool=$build/libexec/qivo/textutil

work=$(mktemp -d)
sampler=
trap '[ -n "$sampler" ] && kill "$sampler" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config
export TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/nocache"
echo "taken" >"$TMPDIR/QIVO-Documents-$(id -u)"
# The tool can make no folder below a file: nothing to start from, nothing kept afterwards.
echo "no cache" >"$work/nocache/qivo"

for ((p = 0; p < 12; p++)); do
  echo "A short letter, paragraph $p, with a few words in it: crème, façade, naïve, Zürich."
  echo
done >"$work/letter.txt"
"$tool" -convert docx -output "$work/letter.docx" "$work/letter.txt"
[ -d "$XDG_CACHE_HOME/qivo/textutil-profile/user" ] || {
  echo "bench: the tool kept no profile" >&2
  exit 1
}

# "<pid> <VmHWM kB>" of every process working in one of the tool's private folders.
samples=$work/samples
(
  while :; do
    for pid in $(pgrep -f -- "$TMPDIR/qivo-textutil-" || true); do
      awk -v pid="$pid" '/^VmHWM/ { print pid, $2 }' "/proc/$pid/status" 2>/dev/null || true
    done >>"$samples"
    sleep 0.02
  done
) &
sampler=$!
office_peak() {
  awk '$2 > peak[$1] { peak[$1] = $2 } END { sum = 0; for (p in peak) sum += peak[p]; print sum }' \
    "$samples"
}
prepare() { rm -f "$work/out.odt" && : >"$samples"; }
ours_after() { office_peak; }
ref_after() { office_peak; }
ours_cmd=("$tool" -convert odt -output "$work/out.odt" "$work/letter.docx")
ref_cmd=(env XDG_CACHE_HOME="$work/nocache" "$tool" -convert odt -output "$work/out.odt"
  "$work/letter.docx")
compare document-profile-kept-vs-empty "$pairs"
