#!/usr/bin/env bash
# The window on a virtual X display leaves a picture that does not change as
# it is: from retrace 700 with music, the show holds the revealed picture
# for 110 retraces (709 to 818), and --stats counts those frames shown but
# not converted, scaled or sent again. The window's pixels during the hold
# (--scale 1 --square-pixels: 320 x 200, one window pixel a frame pixel) are
# those of frame 709 of a headless run, after all the frames of the reveal
# sent in part.
# Usage: present_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox xdotool xwininfo wmctrl ffmpeg; do
  command -v "$tool" >/dev/null || { echo "present check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "present check"
fail() {
  echo "present check: $*" >&2
  cat "$work/err.txt" >&2 2>/dev/null || true
  exit 1
}

cp "$module" "$work/orb!.mod"
cd "$work"
"$orb" --headless --music --start 709 --frames frames >/dev/null 2>&1 || fail "the headless run failed"
ffmpeg -loglevel error -i frames/frame-000709.png -f rawvideo -pix_fmt rgb24 held.raw

# The grab must fall in the hold, 1.57 s of real time: a machine so busy that
# it misses it three times over cannot tell (the test is skipped), which
# says nothing of the window.
grabbed=""
for attempt in 1 2 3; do
  SDL_AUDIODRIVER=dummy "$orb" --music --window --start 700 --scale 1 --square-pixels --stats >out.txt 2>err.txt \
    </dev/null &
  orb_pid=$!
  pids+=($orb_pid)
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^orb - PictureRevealPart' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window named orb - PictureRevealPart appeared"
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  [[ "${w}x${h}" == 320x200 ]] || fail "the window is ${w}x${h}, not 320x200"
  # Half a second in: retrace 740 or so, in the hold.
  sleep 0.6
  ffmpeg -loglevel error -y -f x11grab -video_size 320x200 -i "$DISPLAY+$x,$y" -frames:v 1 -f rawvideo \
    -pix_fmt rgb24 shot.raw
  if [[ $(xdotool getwindowname "$window") == "orb - PictureRevealPart" ]]; then
    grabbed=yes
    break
  fi
  echo "present check: the hold was over before the grab (attempt $attempt, a busy machine)"
  kill -INT "$orb_pid" 2>/dev/null || true
  wait "$orb_pid" 2>/dev/null || true
done
if [[ -z $grabbed ]]; then
  echo "present check: skipped: the machine was too busy to grab the window during the hold" >&2
  exit 77
fi
cmp -s shot.raw held.raw || fail "the window does not show frame 709 during the hold"
for _ in $(seq 300); do
  [[ $(xdotool getwindowname "$window" 2>/dev/null) == "orb - ScrollInPart" ]] && break
  sleep 0.01
done
sleep 0.2
wmctrl -c orb
rc=0
wait "$orb_pid" || rc=$?
(( rc == 0 )) || fail "exit code $rc"
line=$(grep '^orb: stats: window:' err.txt) || fail "--stats has no window line"
echo "$line"
grep '^orb: stats: wake-ups' err.txt || fail "--stats has no wake-ups line"
read -r frames uploads < <(sed -n 's/^orb: stats: window: \([0-9]*\) frames shown, \([0-9]*\) of them.*/\1 \2/p' <<<"$line")
(( frames >= 120 )) || fail "$frames frames shown: the run ended before the hold did"
# The frames of the hold after its first are not sent again (a few may not
# have been shown at all, on a slow host).
(( uploads <= frames - 100 )) || fail "$uploads of $frames frames sent: the held picture was sent again"
