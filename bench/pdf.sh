#!/usr/bin/env bash
# Every page of a 50-page PDF (text and vector shapes, drawn by the benchmark) to PNG and to
# JPEG: our export (reader, size rule, encoder, pages on every core) against pdftoppm at the
# same 144 pixels per inch; the JPEG export once more on 2 threads, as a 2-core machine runs it.
# Usage: bench/pdf.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/pdf_bench" make "$work/doc.pdf" 50

prepare() { rm -rf "$work/ours" "$work/ref" && mkdir "$work/ref"; }

ours_cmd=("$build/bin/pdf_bench" export "$work/doc.pdf" "$work/ours" png)
ref_cmd=(pdftoppm -r 144 -png "$work/doc.pdf" "$work/ref/page")
compare pdf-png-vs-pdftoppm "$pairs"

ours_cmd=("$build/bin/pdf_bench" export "$work/doc.pdf" "$work/ours" jpg)
ref_cmd=(pdftoppm -r 144 -jpeg -jpegopt quality=75 "$work/doc.pdf" "$work/ref/page")
compare pdf-jpg-vs-pdftoppm "$pairs"

ours_cmd=("$build/bin/pdf_bench" export "$work/doc.pdf" "$work/ours" png 2)
ref_cmd=(pdftoppm -r 144 -png "$work/doc.pdf" "$work/ref/page")
compare pdf-png-2threads-vs-pdftoppm "$pairs"

ours_cmd=("$build/bin/pdf_bench" export "$work/doc.pdf" "$work/ours" jpg 2)
ref_cmd=(pdftoppm -r 144 -jpeg -jpegopt quality=75 "$work/doc.pdf" "$work/ref/page")
compare pdf-jpg-2threads-vs-pdftoppm "$pairs"
