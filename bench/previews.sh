#!/usr/bin/env bash
# Previews: time from exec to the first frame that shows a file, in our preview viewer against
# the plain Qt component alone (the floor), on a private X server: a 24-megapixel JPEG (Image),
# a 50-page PDF (QtPdf's multi-page view) and a DOCX (LibreOffice's own conversion to PDF with a
# kept profile, then that view), and a 1080p H.264 video (Qt Multimedia's player and video
# output: the first frame shown, paused). Ours renders the document through the converter's
# document tool into a hidden PDF beside it, made again for every run, and decodes the video
# with its own player. Usage: bench/previews.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QIVO_BENCH_DISPLAY:-}" ]; then
  QIVO_BENCH_DISPLAY=1 exec "$here/../scripts/with-xvfb" "$0" "$@"
fi

source "$here/side_by_side.sh"
pairs=${QIVO_BENCH_PAIRS:-7}
probe=$build/bin/preview_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/files"
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export QT_QPA_PLATFORM=xcb

"$build/bin/qivo_bench_images" photo "$work/files/photo.jpg"
"$build/bin/pdf_bench" make "$work/files/pages.pdf" 50
for ((p = 0; p < 60; p++)); do
  echo "A result looked at before it is saved, paragraph $p: privacy, preview, document, session."
  echo
done >"$work/files/letter.txt"
"$build/libexec/qivo/textutil" -convert docx -output "$work/files/letter.docx" "$work/files/letter.txt"

unset -f prepare
ours_cmd=("$probe" ours image "$work/files/photo.jpg")
ref_cmd=("$probe" floor image "$work/files/photo.jpg")
compare preview-jpeg-vs-image "$pairs"

ours_cmd=("$probe" ours pdf "$work/files/pages.pdf")
ref_cmd=("$probe" floor pdf "$work/files/pages.pdf")
compare preview-pdf-vs-pdfview "$pairs"

# Our hidden rendering is made again for every run.
prepare() { rm -f "$work/files/.letter.docx.preview.pdf"; }
ours_cmd=("$probe" ours document "$work/files/letter.docx")
ref_cmd=("$probe" floor document "$work/files/letter.docx" "$work/profile")
compare preview-docx-vs-soffice-pdfview "$pairs"

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 \
  -f lavfi -i sine=duration=20 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/files/clip.mp4"
unset -f prepare
ours_cmd=("$probe" ours video "$work/files/clip.mp4")
ref_cmd=("$probe" floor video "$work/files/clip.mp4")
compare preview-video-vs-mediaplayer "$pairs"
