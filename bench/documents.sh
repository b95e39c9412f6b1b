#!/usr/bin/env bash
# Documents through our document tool against bare `soffice --headless --convert-to` runs (the
# reference keeps one profile, made by its untimed first run):
#   documents-docx-vs-soffice: one conversion (an ODT of about 24,000 words to DOCX) from cold,
#     with no warm LibreOffice running: the tool starts the document service and its LibreOffice;
#   documents-batch20-vs-soffice: twenty DOCX files to ODT one after another, from cold, against
#     twenty soffice runs.
# Our peak memory includes the service and its LibreOffice, which outlive the tool.
# Usage: bench/documents.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-11}
tool=$build/libexec/qivo/textutil

work=$(mktemp -d)
# Our side's TMPDIR, new for every run, so that no warm LibreOffice carries over between runs.
run=$work/run
# Processes of ours still running for this TMPDIR: the document service and its LibreOffice.
service_pids() { pgrep -f -- "$run/" || true; }
stop_service() {
  rm -rf "$run"  # the service ends when its folder goes
  for _ in $(seq 100); do [ -z "$(service_pids)" ] && return; sleep 0.1; done
  echo "bench: the document service did not end" >&2
  return 1
}
trap 'stop_service || true; rm -rf "$work"' EXIT
# LibreOffice's default profile lives in the home folder: keep the reference's out of the user's.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/in"

words=(privacy conversion session preview document paragraph héllo crème naïve façade
  folder result quality window private temporary)
text() {  # <paragraphs> <seed>
  for ((p = 0; p < $1; p++)); do
    line=""
    for ((w = 0; w < 60; w++)); do line+="${words[$(((p * 7 + w * 3 + 10#$2) % ${#words[@]}))]} "; done
    echo "$line"
    echo
  done
}
mkdir -p "$run"
text 400 0 >"$work/source.txt"
TMPDIR=$run "$tool" -convert odt -output "$work/doc.odt" "$work/source.txt"
for i in $(seq -w 1 20); do
  text 40 "$i" >"$work/in/letter-$i.txt"
  TMPDIR=$run "$tool" -convert docx -output "$work/in/letter-$i.docx" "$work/in/letter-$i.txt"
  rm "$work/in/letter-$i.txt"
done

ours_after() {  # the service's and its LibreOffice's peak memory, in kB; then ends them
  local kb=0 pid hwm
  for pid in $(service_pids); do
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    kb=$((kb + ${hwm:-0}))
  done
  stop_service
  echo "$kb"
}

prepare() { stop_service && mkdir -p "$run" && rm -rf "$work/ours.docx" "$work/ref" "$work/out"; }
ours_cmd=(env TMPDIR="$run" "$tool" -convert docx -output "$work/ours.docx" "$work/doc.odt")
ref_cmd=(soffice --headless --convert-to docx --outdir "$work/ref" "$work/doc.odt")
compare documents-docx-vs-soffice "$pairs"

pairs=${QIVO_BENCH_BATCH_PAIRS:-3}
ours_cmd=(bash -c 'mkdir "$2/out" && for f in "$2"/in/*.docx; do b=${f##*/};
  TMPDIR=$3 "$1" -convert odt -output "$2/out/${b%.docx}.odt" "$f" || exit 1; done' _ "$tool" "$work" "$run")
ref_cmd=(bash -c 'for f in "$1"/in/*.docx; do soffice --headless --convert-to odt --outdir "$1/ref" "$f" || exit 1; done' _ "$work")
compare documents-batch20-vs-soffice "$pairs"
