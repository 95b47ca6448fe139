#!/usr/bin/env bash
# The show in a real window on a virtual X display: the window opens at 4:3,
# shows the show's pictures, and however it is ended in the middle of the
# show (its window closed, with or without music; Ctrl+C; SIGTERM) the
# program ends at once with the exit code a user expects. Without an audio
# device the show goes on silently and says so once.
set -euo pipefail
orb=$1
module="$(dirname "$orb")/orb!.mod"
for tool in Xvfb openbox wmctrl xwininfo xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "window check: $tool is missing (make test installs it)" >&2; exit 1; }
done
[[ -f "$module" ]] || { echo "window check: $module is missing (the build makes it)" >&2; exit 1; }

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "window check"
fail() {
  echo "window check ($case_name): $*" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

cp "$module" "$work/"
cd "$work"

# Starts orb with `audio_driver` and the options, and waits for its window.
start_orb() {
  local audio_driver=$1
  shift
  SDL_AUDIODRIVER=$audio_driver "$orb" "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null &
  orb_pid=$!
  pids+=($orb_pid)
  geometry=""
  # The window shown, whose title names the part ("orb - TitleZoomPart").
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^orb( |$)' 2>/dev/null | head -1) || true
    [[ -n "$window" ]] &&
      geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{if (w) print w, h}') || true
    [[ -n "$geometry" ]] && break
    sleep 0.1
  done
  [[ -n "$geometry" ]] || fail "no window named orb appeared"
  read -r width height <<<"$geometry"
}

# The show's pictures reach the window: count the bright pixels of
# screenshots taken while the title and the picture reveal run.
wait_for_pictures() {
  local x y best=0 bright
  read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
  for _ in $(seq 60); do
    sleep 0.25
    ffmpeg -loglevel error -y -f x11grab -video_size "${width}x${height}" -i "$DISPLAY+$x,$y" -frames:v 1 \
      -f rawvideo -pix_fmt gray "$work/shot.raw"
    bright=$(od -An -tu1 -v "$work/shot.raw" | awk '{for (i = 1; i <= NF; i++) if ($i > 60) c++} END {print c + 0}')
    (( bright > best )) && best=$bright
    (( best > 2000 )) && break
  done
  echo "$case_name: bright pixels in the window: $best"
  (( best > 2000 )) || fail "the window shows nothing"
}

# Ends the show by `how` (close, INT or TERM) and checks that the program
# is gone within a second, with exit code `want`.
end_show() {
  local how=$1 want=$2 start rc elapsed_ms
  start=$(date +%s%N)
  if [[ $how == close ]]; then wmctrl -c orb; else kill -s "$how" "$orb_pid"; fi
  for _ in $(seq 100); do kill -0 "$orb_pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$orb_pid" 2>/dev/null && fail "orb still runs 1 s after $how"
  wait "$orb_pid" && rc=0 || rc=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "$case_name: ended ${elapsed_ms} ms after $how, exit code $rc"
  (( rc == want )) || fail "exit code $rc, not $want"
  grep -q "Do you want music? " "$work/out.txt" || fail "the question was not written"
}

case_name="closed, no music"
start_orb dummy --no-music --window
echo "window: ${width}x${height}"
(( width * 3 == height * 4 )) || fail "${width}x${height} is not 4:3"
wait_for_pictures
end_show close 0
! grep "^orb: " "$work/err.txt" || fail "messages on a clean run"

case_name="closed while the music plays"
start_orb dummy --music --window
wait_for_pictures
end_show close 0
! grep "^orb: " "$work/err.txt" || fail "messages on a clean run"

case_name="no audio device"
start_orb nonexistent --music --window
wait_for_pictures
end_show close 0
said=$(grep -c "orb: no audio device (.*); the show goes on without sound" "$work/err.txt" || true)
(( said == 1 )) || fail "the missing device was told $said times, not once"

# ALSA with no such device: orb's one line, not the sound library's own.
case_name="no ALSA device"
AUDIODEV=no-such-device start_orb alsa --music --window
wait_for_pictures
end_show close 0
said=$(grep -c "orb: no audio device (.*); the show goes on without sound (--headless or --record FILE" \
  "$work/err.txt" || true)
(( said == 1 )) || fail "the missing device was told $said times, not once"
! grep "^ALSA lib" "$work/err.txt" || fail "lines of the sound library's own"

case_name="SIGINT"
start_orb dummy --music --window
wait_for_pictures
end_show INT 130
grep -q "orb: interrupted" "$work/err.txt" || fail "no word of the interrupt"

case_name="SIGTERM"
start_orb dummy --music --window
wait_for_pictures
end_show TERM 143
grep -q "orb: terminated" "$work/err.txt" || fail "no word of the end"

# The display lost mid-show (its X server killed): orb's own line, not
# Xlib's, exit code 1, and no temporary file of its outputs left. The last
# case: it takes the display with it.
case_name="the display lost"
start_orb dummy --music --window --wav out.wav
wait_for_pictures
compgen -G "$work/.out.wav.*" >/dev/null || fail "no temporary file for out.wav while the show runs"
kill -KILL "${pids[0]}"
# A guard against a hang only: orb ends as soon as Xlib finds the display gone.
for _ in $(seq 600); do kill -0 "$orb_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$orb_pid" 2>/dev/null && fail "orb still runs 60 s after its display was lost"
wait "$orb_pid" && rc=0 || rc=$?
echo "$case_name: exit code $rc"
(( rc == 1 )) || fail "exit code $rc, not 1"
grep -qx "orb: the display was lost" "$work/err.txt" || fail "the lost display was not told"
! grep -qi "XIO\|X connection" "$work/err.txt" || fail "Xlib's own message"
! compgen -G "$work/.out.wav.*" >/dev/null || fail "left $(ls -a "$work" | grep '^\.out\.wav\.')"
[[ ! -e "$work/out.wav" ]] || fail "an unfinished out.wav was put in place"
