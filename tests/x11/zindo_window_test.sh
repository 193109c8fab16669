#!/usr/bin/env bash
# zindo in a real X11 window: a 320 x 240 window captioned "zindo" opens, and holding the
# Escape key (the pad's escape button on a desktop) ends it with status 0.
#   zindo_window_test.sh ZINDO [EMULATOR...]   (a cross build starts zindo through the emulator)
set -u
zindo="$1"
shift
emulator=("$@")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwininfo >/dev/null || {
  echo "Xvfb, xdotool or xwininfo missing: skipped"; exit 77; }
work=$(mktemp -d /tmp/ost_x11_XXXXXX)
display=""
for n in $(seq 91 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb "$display" -screen 0 640x480x16 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() { kill "$zpid" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for i in $(seq 200); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display" SDL_AUDIODRIVER=dummy OST_CONSOLE_ROOT="$work/root" OST_EXIT_WAIT_MS=0
unset SDL_VIDEODRIVER
"${emulator[@]}" "$zindo" >"$work/out.txt" 2>&1 &
zpid=$!
win=""
for i in $(seq 400); do  # a loaded machine (sanitizer build, tests in parallel) may take long
  win=$(xdotool search --name '^zindo$' 2>/dev/null | head -n1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window captioned zindo"; cat "$work/out.txt"; exit 1; }
geometry=$(xwininfo -id "$win")
echo "$geometry" | grep -q "Width: 320" && echo "$geometry" | grep -q "Height: 240" || {
  echo "window is not 320 x 240:"; echo "$geometry"; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool keydown Escape
status=""
for i in $(seq 400); do
  if ! kill -0 "$zpid" 2>/dev/null; then wait "$zpid"; status=$?; break; fi
  sleep 0.1
done
xdotool keyup Escape
[ -n "$status" ] || { echo "zindo did not end on Escape"; exit 1; }
[ "$status" -eq 0 ] || { echo "zindo ended with status $status"; cat "$work/out.txt"; exit 1; }
grep -q "ost is shut down" "$work/root/mnt/sd/ErrorLog.txt" || { echo "no shut-down lines"; exit 1; }
echo "window 320x240 'zindo', ended by Escape with status 0"
