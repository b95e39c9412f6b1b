#!/usr/bin/env bash
# A document conversion (an ODT of about 24,000 words to DOCX) through our document tool against a
# bare `soffice --headless --convert-to` of the same file; the reference keeps one profile,
# made by its untimed first run. Usage: bench/documents.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-11}
tool=$build/libexec/qivo/textutil

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# LibreOffice's default profile lives in the home folder: keep the reference's out of the user's.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

words=(privacy conversion session preview document paragraph héllo crème naïve façade
  folder result quality window private temporary)
for ((p = 0; p < 400; p++)); do
  line=""
  for ((w = 0; w < 60; w++)); do line+="${words[$(((p * 7 + w * 3) % ${#words[@]}))]} "; done
  echo "$line"
  echo
done >"$work/source.txt"
"$tool" -convert odt -output "$work/doc.odt" "$work/source.txt"

prepare() { rm -rf "$work/ours.docx" "$work/ref"; }
ours_cmd=("$tool" -convert docx -output "$work/ours.docx" "$work/doc.odt")
ref_cmd=(soffice --headless --convert-to docx --outdir "$work/ref" "$work/doc.odt")
compare documents-docx-vs-soffice "$pairs"
