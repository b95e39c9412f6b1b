#!/usr/bin/env bash
# WAV → M4A (AAC at 256 kbit/s): the afconvert tool against the ffmpeg command line.
# Usage: bench/audio.sh <release build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/side_by_side.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A minute of stereo sound with tones, a beat and noise, so the encoder has real work.
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*331*t)*sin(2*PI*2*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*277*t)+0.15*sin(2*PI*440*t)*sin(2*PI*3*t)+0.1*(random(1)-0.5):s=44100:d=60" \
  -c:a pcm_s16le "$work/in.wav"

# afconvert never replaces a file, so each run starts without one.
prepare() { rm -f "$work/ours.m4a" "$work/ref.m4a"; }
ours_cmd=("$build/libexec/qivo/afconvert" "$work/in.wav" "$work/ours.m4a" -f m4af -d aac -b 256000)
ref_cmd=(ffmpeg -nostdin -y -i "$work/in.wav" -c:a aac -b:a 256000 "$work/ref.m4a")
# One untimed run of each fills the caches.
prepare && "${ours_cmd[@]}" && "${ref_cmd[@]}" >/dev/null 2>&1
compare audio-m4a-vs-ffmpeg 9

# A one-second WAV → M4A through a model run (the file in its own sandboxed worker, which runs
# the audio tool), from the click to the row's status, against the ffmpeg command line.
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "sine=frequency=440:duration=1" \
  -c:a pcm_s16le "$work/short.wav"
TMPDIR=$work "$build/bin/qivo_bench_model_run" audio "$work/short.wav" 9
