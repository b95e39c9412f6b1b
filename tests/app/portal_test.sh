#!/usr/bin/env bash
# The desktop's own file chooser: on a private session bus where the XDG desktop portal and its
# GTK back end can start (as under GNOME), the Converter's "Add files" opens the portal's
# chooser (a window of the portal's process, not of the program), titled with the group's text,
# in the home folder; Escape cancels it and the program carries on and leaves cleanly.
# Usage: dbus-run-session -- scripts/with-xvfb portal_test.sh <bin folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
x_window=$(cd "$(dirname "$0")/../support" && pwd)/x-window
fail() { echo "portal test: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "needs a display and a private bus"
[ -e /usr/libexec/xdg-desktop-portal-gtk ] || { echo "portal test: no GTK portal here; skipped"; exit 0; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || { kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  # The portal mounts its document store in the runtime folder.
  umount -l "$work/run/doc" 2>/dev/null || fusermount3 -u "$work/run/doc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/run"
mkdir -p "$work/home" "$work/tmp"
convert -size 64x48 xc:orange "$work/home/holiday.png"
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

export HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run XDG_CURRENT_DESKTOP=GNOME \
  XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME
# What the portal and its back end start with when the bus starts them (the bus began before
# the display and the private folders were set).
dbus-update-activation-environment DISPLAY HOME TMPDIR XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP \
  XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME || fail "could not set the bus's environment"
"$bin/qivo-converter" "$work/home/holiday.png" >"$work/program.log" 2>&1 &
pid=$!
window=$("$x_window" 180 --all --pid "$pid" --name '^QIVO Converter$' | head -n1) || fail "no window: $(tail -n 20 "$work/program.log")"

# "Add files" sits in the options card of the Images workspace the file opened.
title='PNG, JPEG, HEIC, TIFF, GIF, BMP and more'
chooser=
find_chooser() {
  local found
  for found in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
    [ "$(xdotool getwindowpid "$found" 2>/dev/null)" != "$pid" ] && chooser=$found && return 0
  done
  return 1
}
for _ in $(seq 30); do
  xdotool mousemove --window "$window" 106 305 click 1
  wait_for 5 find_chooser && break
done
[ -n "$chooser" ] || fail "no chooser of the portal appeared: $(tail -n 20 "$work/program.log")"
owner=$(ps -o comm= -p "$(xdotool getwindowpid "$chooser")")
[[ "$owner" == xdg-desktop-por* ]] || fail "the chooser belongs to $owner, not to the portal"

"$x_window" --focus 60 "$chooser" || fail "the chooser never had the keyboard"
xdotool key Escape
wait_for 60 sh -c "! xdotool search --onlyvisible --name '^$title\$' >/dev/null 2>&1" ||
  fail "the chooser did not close on Escape"
kill -0 "$pid" || fail "the program ended: $(tail -n 20 "$work/program.log")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(tail -n 20 "$work/program.log")"
echo "portal test: passed"
