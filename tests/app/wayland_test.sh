#!/usr/bin/env bash
# Both editions under a Wayland compositor, as a Wayland session starts them (WAYLAND_DISPLAY
# and XDG_SESSION_TYPE=wayland, no X display): each draws natively through Wayland with its
# title and an application id equal to its desktop entry's name, shows its first frame, and
# leaves cleanly: the Converter on SIGTERM, the Cleaner on Ctrl+Q typed into its window.
# The compositor is weston on its X11 back end inside the test's private X server, so it has a
# seat (keyboard and pointer) and its screen can be photographed; the program never sees X.
# Usage: wayland_test.sh <bin folder>   (needs DISPLAY: scripts/with-xvfb provides one)
set -euo pipefail
bin=$(cd "$1" && pwd)
x_window=$(cd "$(dirname "$0")/../support" && pwd)/x-window
fail() { echo "wayland test: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "needs an X display for the compositor (run through scripts/with-xvfb)"
command -v weston >/dev/null || fail "weston is missing (scripts/bootstrap installs it)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/run"
mkdir -p "$work/home" "$work/tmp"
socket=qivo-wayland-$$

# Waits until `condition` (a command) succeeds, for at most `seconds`.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The kiosk shell shows one window filling the output, at its top left corner.
XDG_RUNTIME_DIR=$work/run weston --backend=x11-backend.so --use-pixman --shell=kiosk-shell.so \
  --socket="$socket" --idle-time=0 --width=1280 --height=900 >"$work/weston.log" 2>&1 &
pids+=("$!")
wait_for 60 test -S "$work/run/$socket" || fail "weston did not start: $(tail -n 20 "$work/weston.log")"
# Its output is a window at the top left of the X screen (no window manager moves it).
compositor=$(xwininfo -root -tree | awk '/"Weston Compositor/ { print $1; exit }')
[ -n "$compositor" ] || fail "no weston window on the X display"
# The X keyboard goes to the compositor once, before any program starts: moving it there again
# later makes weston take the keyboard from its window, and on a busy machine it sometimes never
# gives it back.
"$x_window" --focus 60 "$compositor" || fail "the compositor never had the X keyboard"

for edition in converter cleaner; do
  title="QIVO ${edition^}"
  log=$work/$edition.log
  env -u DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland \
    WAYLAND_DEBUG=client HOME="$work/home" TMPDIR="$work/tmp" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" "$bin/qivo-$edition" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")

  # Its window, as the compositor is told of it (WAYLAND_DEBUG prints each request).
  wait_for 180 grep -q "xdg_toplevel@[0-9]*\.set_app_id(\"qivo-$edition\")" "$log" ||
    fail "$edition: no Wayland window with the application id qivo-$edition: $(tail -n 20 "$log")"
  grep -q "xdg_toplevel@[0-9]*\.set_title(\"$title\")" "$log" || fail "$edition: title is not \"$title\""
  # The first frame: a buffer attached to a surface and committed.
  wait_for 180 grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$log" || fail "$edition: no frame drawn"
  # On the compositor's screen: the word mark of the header (white, 34 in from the left).
  bright=0
  for _ in $(seq 60); do
    import -window "$compositor" -crop 100x40+30+15 +repage "$work/header.png" 2>/dev/null || true
    bright=$(convert "$work/header.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info: 2>/dev/null || echo 0)
    [ "$bright" -gt 200 ] && break
    sleep 0.5
  done
  [ "$bright" -gt 200 ] || fail "$edition: the window's header is not on the compositor's screen"

  gone() { ! kill -0 "$pid" 2>/dev/null; }
  if [ "$edition" = converter ]; then
    kill -TERM "$pid"
    wait_for 120 gone || fail "$edition did not leave on SIGTERM"
  else
    # Typed through the compositor once it gave the window the keyboard: Wayland's keyboard
    # reaches the window's Quit shortcut. Typed again until the program leaves, should a key
    # come before the window is ready for it.
    wait_for 60 grep -q 'wl_keyboard@[0-9]*\.enter(' "$log" || fail "$edition never had the keyboard"
    for _ in $(seq 12); do
      xdotool key --clearmodifiers ctrl+q
      wait_for 10 gone && break
    done
    gone || fail "$edition did not leave on Ctrl+Q"
  fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$edition ended with status $status: $(grep -v '^\[' "$log" | tail -n 30)"
  ! grep -q 'AddressSanitizer' "$log" || fail "$edition: $(grep -v '^\[' "$log" | tail -n 30)"
done
echo "wayland test: passed"
