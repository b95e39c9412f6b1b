#!/usr/bin/env bash
# The media exporter against the ffmpeg command line: an MP4 → MOV copy (-c copy) and a
# re-encode to MP4 with the exporter's own encoder settings (H.264 CRF 18 "fast", AAC 256k).
# Usage: bench/video.sh <release build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet=(-hide_banner -loglevel error -nostdin -y)

# Forty seconds of 720p H.264 and AAC for the copy; six seconds of lossless 720p video with PCM
# sound, which an MP4 cannot hold, for the re-encode.
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=s=1280x720:r=30:d=40" \
  -f lavfi -i "sine=f=440:sample_rate=48000:d=40" -ac 2 \
  -c:v libx264 -preset ultrafast -crf 16 -c:a aac -b:a 192k "$work/copy.mp4"
ffmpeg "${quiet[@]}" -f lavfi -i "mandelbrot=s=1280x720:r=30,trim=duration=6,format=yuv420p" \
  -f lavfi -i "sine=f=440:sample_rate=48000:d=6" -ac 2 -shortest \
  -c:v ffv1 -c:a pcm_s16le "$work/encode.mkv"

# The exporter never replaces a file, so each run starts without one.
prepare() { rm -f "$work"/ours.* "$work"/ref.*; }

ours_cmd=("$build/bin/export_media" "$work/copy.mp4" "$work/ours.mov" mov)
ref_cmd=(ffmpeg "${quiet[@]}" -i "$work/copy.mp4" -c copy "$work/ref.mov")
prepare && "${ours_cmd[@]}" && "${ref_cmd[@]}"
compare video-copy-vs-ffmpeg 11

ours_cmd=("$build/bin/export_media" "$work/encode.mkv" "$work/ours.mp4" mp4)
ref_cmd=(ffmpeg "${quiet[@]}" -i "$work/encode.mkv" -c:v libx264 -crf 18 -preset fast
  -pix_fmt yuv420p -c:a aac -b:a 256k "$work/ref.mp4")
compare video-encode-vs-ffmpeg 7
