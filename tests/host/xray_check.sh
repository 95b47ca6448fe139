#!/usr/bin/env bash
# The x-ray panel in a real window on a virtual X display, with music:
# - --xray opens the window at 16:9 (--scale 3: 1280x720, not 960x720);
# - paused there, the window's panel (at its own size, 240x540, beside the
#   show) is pixel for pixel the panel of a headless --xray frame of the
#   retrace on screen, which F12 names; the screenshot is that retrace's
#   320x200 frame of a headless run all the same (no panel, no indicator);
# - Alt+X makes the window 4:3, the show in it pixel for pixel the show in
#   the 16:9 one; F9 widens it again, the panel drawn there during the pause.
# The keys are pressed during the pause: the window's resizing holds its
# thread for a frame or so, which in real time the show would see as a PC
# too slow for a frame. The run is in the 3D show, whose frames a window's
# run shows as a headless run makes them. The headless runs start at the
# retrace paused at, and keys (--key-at) end the parts after it that wait
# for one: few frames of 1920x1080 to write.
# Usage: xray_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox xdotool xwininfo wmctrl ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "xray check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
# Room for the widened window and its frame.
start_virtual_display "xray check" 1920x1080x24
fail() {
  echo "xray check: $*" >&2
  cat "$work/err.txt" >&2 2>/dev/null || true
  exit 1
}

cp "$module" "$work/orb!.mod"
cd "$work"

find_window() {
  window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^orb' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window named orb appeared"
}
size() { xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
wait_size() {
  for _ in $(seq 500); do
    [[ $(size) == "$1" ]] && return 0
    sleep 0.01
  done
  fail "$2: the window is $(size), not $1"
}
# Until the title matches the regular expression $1.
wait_title() {
  for _ in $(seq 500); do
    [[ $(xdotool getwindowname "$window" 2>/dev/null) =~ $1 ]] && return 0
    sleep 0.01
  done
  fail "the title never matched '$1'"
}
wait_line() {
  for _ in $(seq 500); do
    grep -Eq -- "$1" err.txt 2>/dev/null && return 0
    sleep 0.01
  done
  fail "standard error never said '$1'"
}
# The window's pixels, as raw RGB, into $1.
grab() {
  local x y w h
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  ffmpeg -loglevel error -y -f x11grab -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" -frames:v 1 -f rawvideo \
    -pix_fmt rgb24 "$1"
}

SDL_AUDIODRIVER=dummy timeout -s INT 150 "$orb" --music --window --scale 3 --xray --start ObjectShowPart >out.txt \
  2>err.txt </dev/null &
orb_job=$!
pids+=($orb_job)
find_window
wait_title "^orb - ObjectShowPart$"
[[ $(size) == 1280x720 ]] || fail "--xray: the window is $(size), not 1280x720"
xdotool windowactivate --sync "$window"
xdotool key Pause
wait_title " \(paused\)$"
xdotool key F12
wait_line "^orb: wrote orb-0001.png \(retrace [0-9]+\)$"
retrace=$(sed -n 's/^orb: wrote orb-0001.png (retrace \([0-9]*\))$/\1/p' err.txt)
grab wide.raw
# Whether the window grabbed into $1 holds what wide.raw holds: its first
# 960 columns (the show), or with "panel" also the panel's machine lines.
same_as_wide() {
  python3 - "$@" <<'PY'
import sys
wide, now = open("wide.raw", "rb").read(), open(sys.argv[1], "rb").read()
width = len(now) // (720 * 3)
show = all(wide[y * 1280 * 3 : (y * 1280 + 960) * 3] == now[y * width * 3 : (y * width + 960) * 3] for y in range(720))
panel = len(sys.argv) < 3 or all(
    wide[(y * 1280 + 1000) * 3 : (y * 1280 + 1240) * 3] == now[(y * width + 1000) * 3 : (y * width + 1240) * 3]
    for y in range(90, 90 + 42))
sys.exit(0 if show and panel else 1)
PY
}
# Polled: the window is redrawn at its new size once it has seen it.
wait_same() {
  for _ in $(seq 500); do
    grab now.raw
    same_as_wide now.raw "$@" && return 0
    sleep 0.01
  done
  return 1
}
xdotool key alt+x
wait_size 960x720 "Alt+X"
wait_same || fail "Alt+X: the show is not the same in the 4:3 window as in the 16:9 one"
xdotool key F9
wait_size 1280x720 "F9"
wait_same panel || fail "F9: the panel of the retrace paused at is not beside the show"
wmctrl -c orb
rc=0
wait "$orb_job" || rc=$?
(( rc == 0 )) || fail "exit code $rc"

# The same retrace headless: the panel of its --xray frame at twice its
# size, the show's frame alone.
keys=$(seq -s, $((retrace + 1)) 4 $((retrace + 1200)))
"$orb" --headless --music --start "$retrace" --key-at "$keys" --xray --frames xray >/dev/null 2>&1 ||
  fail "the headless --xray run failed"
"$orb" --headless --music --start "$retrace" --key-at "$keys" --frames plain >/dev/null 2>&1 ||
  fail "the headless run failed"
frame=$(printf 'frame-%06d.png' "$retrace")
cmp -s orb-0001.png "plain/$frame" || fail "orb-0001.png is not the headless run's frame of retrace $retrace"
ffmpeg -loglevel error -i "xray/$frame" -f rawvideo -pix_fmt rgb24 headless.raw
python3 - <<'PY' || fail "the window's panel is not the headless run's of retrace $retrace"
import sys
shot, frame = open("wide.raw", "rb").read(), open("headless.raw", "rb").read()
# In the window: 240x540 at the middle of the 320x720 beside the 960x720
# show; in the frame: twice that, beside the 1440x1080 show.
bad = 0
for y in range(540):
    for x in range(240):
        at = ((90 + y) * 1280 + 1000 + x) * 3
        want = ((2 * y) * 1920 + 1440 + 2 * x) * 3
        bad += shot[at : at + 3] != frame[want : want + 3]
print("the window's panel of retrace against the headless frame's: %d of %d pixels differ" % (bad, 240 * 540))
# The room around the panel is black.
black = all(shot[(y * 1280 + x) * 3 : (y * 1280 + x) * 3 + 3] == b"\0\0\0" for y in (0, 89, 630, 719)
            for x in range(960, 1280, 7))
print("black around it:", black)
sys.exit(0 if bad == 0 and black else 1)
PY
echo "retrace $retrace: the window's panel is the headless --xray frame's, the screenshot the frame's"
