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
# Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x16 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
zpid=""
# Ends what this script started, by pid: politely, then after 5 s for good.
alive() { for p in $zpid $xvfb; do kill -0 "$p" 2>/dev/null && return 0; done; return 1; }
cleanup() {
  kill $zpid "$xvfb" 2>/dev/null
  for i in $(seq 50); do alive || break; sleep 0.1; done
  kill -KILL $zpid "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
display=""
for i in $(seq 300); do
  display=$(head -n1 "$work/display" 2>/dev/null)
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"
export SDL_AUDIODRIVER=dummy OST_CONSOLE_ROOT="$work/root" OST_EXIT_WAIT_MS=0
export SDL_VIDEODRIVER=x11
"${emulator[@]}" "$zindo" >"$work/out.txt" 2>&1 &
zpid=$!
# The window is named before it is mapped; focus can go only to a mapped window.
win=""
geometry=""
for i in $(seq 400); do  # a loaded machine (sanitizer build, tests in parallel) may take long
  [ -n "$win" ] || win=$(timeout 10 xdotool search --name '^zindo$' 2>/dev/null | head -n1)
  [ -n "$win" ] && geometry=$(timeout 10 xwininfo -id "$win" 2>/dev/null)
  echo "$geometry" | grep -q "IsViewable" && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window captioned zindo on $DISPLAY"; cat "$work/out.txt" "$work/xvfb.log"; exit 1; }
echo "$geometry" | grep -q "IsViewable" || { echo "window never mapped"; cat "$work/out.txt"; exit 1; }
echo "$geometry" | grep -q "Width: 320" && echo "$geometry" | grep -q "Height: 240" || {
  echo "window is not 320 x 240:"; echo "$geometry"; exit 1; }
sleep 0.5
timeout 10 xdotool windowfocus --sync "$win" 2>/dev/null || { echo "window never took the focus"; exit 1; }
timeout 10 xdotool keydown Escape
status=""
for i in $(seq 400); do
  if ! kill -0 "$zpid" 2>/dev/null; then wait "$zpid"; status=$?; break; fi
  sleep 0.1
done
timeout 10 xdotool keyup Escape
[ -n "$status" ] || { echo "zindo did not end on Escape"; exit 1; }
[ "$status" -eq 0 ] || { echo "zindo ended with status $status"; cat "$work/out.txt"; exit 1; }
grep -q "ost is shut down" "$work/root/mnt/sd/ErrorLog.txt" || { echo "no shut-down lines"; exit 1; }
echo "window 320x240 'zindo', ended by Escape with status 0"
