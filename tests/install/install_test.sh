#!/usr/bin/env bash
# cmake --install into a temporary prefix; then the installed program, as a user would start
# it: its files, its desktop entries and metadata, each edition's window with its artwork, the
# helper tools, and no trace of the build folder.
# Usage: install_test.sh <build folder>   (needs DISPLAY: scripts/test provides one)
set -euo pipefail
build=$(cd "$1" && pwd)
x_window=$(cd "$(dirname "$0")/../support" && pwd)/x-window
fail() { echo "install test: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "needs an X display (run through scripts/test or scripts/with-xvfb)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# The layout.
for path in bin/qivo libexec/qivo/afconvert libexec/qivo/textutil libexec/qivo/document_service.py \
    libexec/qivo/iconutil libexec/qivo/qivo-worker libexec/qivo/qivo-sandbox-hold; do
  [ -x "$prefix/$path" ] || fail "missing program $path"
done
# The media code the program loads on first use, where it looks for it.
if [ -e "$build/libexec/qivo/libqivo-media.so" ]; then
  [ -s "$prefix/libexec/qivo/libqivo-media.so" ] || fail "missing libexec/qivo/libqivo-media.so"
fi
for edition in cleaner converter; do
  [ "$(readlink "$prefix/bin/qivo-$edition")" = qivo ] || fail "bin/qivo-$edition is not a link to qivo"
  for path in share/applications/qivo-$edition.desktop share/metainfo/org.qivo.$edition.metainfo.xml \
      share/icons/hicolor/scalable/apps/qivo-$edition.svg share/man/man1/qivo-$edition.1.gz; do
    [ -s "$prefix/$path" ] || fail "missing $path"
  done
  for size in 16 22 24 32 48 64 128 256; do
    [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/qivo-$edition.png" ] || fail "no $size px icon"
  done
  desktop-file-validate "$prefix/share/applications/qivo-$edition.desktop" || fail "desktop entry of $edition"
  appstreamcli validate --no-net "$prefix/share/metainfo/org.qivo.$edition.metainfo.xml" >/dev/null ||
    fail "AppStream metadata of $edition: $(appstreamcli validate --no-net "$prefix/share/metainfo/org.qivo.$edition.metainfo.xml")"
  grep -qx "StartupWMClass=qivo-$edition" "$prefix/share/applications/qivo-$edition.desktop" ||
    fail "StartupWMClass of $edition"
done
for path in share/qivo/artwork/logo.png share/qivo/artwork/hero.webp share/doc/qivo/copyright \
    share/man/man1/qivo.1.gz; do
  [ -s "$prefix/$path" ] || fail "missing $path"
done

# Nothing refers to the build folder. (A sanitizer build keeps the names of the sources the
# build generated, for its reports; those name no file the program opens.)
: >"$work/refs"
while IFS= read -r -d '' file; do
  strings -a "$file" | grep -F "$build" |
    grep -Ev '(_autogen(/|$)|\.(cpp|h)$|/[.]rcc/|qmltyperegistrations)' |
    sed "s|^|$file: |" >>"$work/refs" || true
done < <(find "$prefix" -type f -print0)
[ ! -s "$work/refs" ] || fail "the build folder is named: $(head -n 5 "$work/refs")"

# The desktop offers the Converter for every kind of file a group converts ("Open With"), once
# its database of desktop entries is updated (the package's trigger does that on install), and
# the installed entry starts a program that is on PATH.
mkdir -p "$work/home" "$work/tmp"
update-desktop-database "$prefix/share/applications"
for type in image/png image/jpeg image/heif application/pdf text/plain \
    application/vnd.openxmlformats-officedocument.wordprocessingml.document audio/x-wav \
    audio/mpeg video/mp4 video/quicktime; do
  offered=$(PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share:/usr/share" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" gio mime "$type")
  grep -q '^	qivo-converter.desktop$' <<<"$offered" || fail "$type is not offered to the Converter: $offered"
done
# And answers on the command line without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/qivo" --version)" = "qivo $(
  sed -n 's/.*CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] || fail "qivo --version"

# Each edition from the prefix, with a private home and no session bus (so no start hands its
# window to a program of the desktop): the window with its title, the logo drawn.
for edition in cleaner converter; do
  title="QIVO ${edition^}"
  HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config \
    XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
    "$prefix/bin/qivo-$edition" >"$work/$edition.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  # Its own window: other tests may show windows with the same title meanwhile.
  window=$("$x_window" 180 --all --pid "$pid" --name "^$title\$" | head -n1) || fail "no window \"$title\": $(cat "$work/$edition.log")"
  # The word mark sits at the left of the header (34 in, 96 × 26, centred in 70): white there
  # means the artwork loaded from the installed data folder. Give it a moment to draw.
  bright=0
  for _ in $(seq 40); do
    import -window "$window" -crop 100x40+30+15 +repage "$work/header.png" 2>/dev/null || true
    bright=$(convert "$work/header.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info: 2>/dev/null || echo 0)
    [ "$bright" -gt 200 ] && break
    sleep 0.5
  done
  [ "$bright" -gt 200 ] || fail "$edition: the logo was not drawn (brightest header pixel $bright)"
  kill -TERM "$pid"
  for _ in $(seq 240); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$pid" 2>/dev/null; then fail "$edition did not end on SIGTERM"; fi
  wait "$pid" || fail "$edition ended with status $?: $(cat "$work/$edition.log")"
done

# The installed audio tool converts WAV to M4A as the Converter runs it.
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=1" \
  -c:a pcm_s16le "$work/tone.wav"
"$prefix/libexec/qivo/afconvert" "$work/tone.wav" "$work/tone.m4a" -f m4af -d aac -b 256000 ||
  fail "afconvert failed"
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/tone.m4a")
[ "$codec" = aac ] || fail "afconvert wrote $codec, not AAC"
# The installed worker converts as the Converter runs it, and finds the icon tool beside itself.
convert -size 64x64 xc:red "$work/red.png"
mkdir "$work/row"
"$prefix/libexec/qivo/qivo-worker" convert "App icons" icns 0.9 "$work/red.png" "$work/row/red.icns" \
  3>"$work/report" || fail "the worker failed: $(tr '\0' ' ' <"$work/report")"
[ "$(tr '\0' ' ' <"$work/report")" = "files $work/row/red.icns " ] ||
  fail "the worker reported: $(tr '\0' ' ' <"$work/report")"
[ "$(head -c 4 "$work/row/red.icns")" = icns ] || fail "the worker wrote no ICNS file"
echo "install test: passed"
