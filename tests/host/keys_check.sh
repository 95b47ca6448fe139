#!/usr/bin/env bash
# The window's own keys, pressed as X key events (xdotool) on a virtual X
# display, in the first 16 s of the show with music, on a terminal (script):
# - Pause holds picture and machine for 2 s: the window's picture stays as it
#   was, the parts end at the retraces of a headless run (give or take two, as
#   any run in real time; time lost would add 140) and 2 s later on the wall
#   clock; Alt+P pauses too; --stats counts both;
# - F12 during the pause writes the next free orb-NNNN.png, byte for byte a
#   frame of the headless run's --frames (the same PNG writer), and leaves
#   the file that was there;
# - the title names the part on screen, and "(paused)" while paused;
# - F11 toggles fullscreen; --scale 10 is reduced to what fits, with a note;
# - the window closed, the terminal's line is ended: the shell's prompt and
#   --stats start on lines of their own.
# Usage: keys_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox xdotool xwininfo wmctrl ffmpeg script; do
  command -v "$tool" >/dev/null || { echo "keys check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "keys check"
fail() {
  echo "keys check: $*" >&2
  tr -d '\r' <"$work/tty.txt" >&2 || true
  cp "$work/titles.txt" /tmp/keys-titles.txt 2>/dev/null || true
  exit 1
}
now() { date +%s%N; }

cp "$module" "$work/orb!.mod"
cd "$work"
"$orb" --headless --music --timeline headless.txt --frames frames >/dev/null 2>&1 || fail "the headless run failed"
# A screenshot of an earlier run, which must stay.
echo "an earlier screenshot" >orb-0007.png

# On a terminal, whose output (the show's and the messages) goes to tty.txt.
# Its input stays open and silent: at the end of its input `script` would
# type an end of file, a key the show takes.
mkfifo silence
sleep 600 >silence &
pids+=($!)
exec 4<silence
SDL_AUDIODRIVER=dummy script -qfec "$(printf '%q ' "$orb" --music --window --stats --scale 10 --timeline window.txt)" \
  tty.txt <&4 >/dev/null &
orb_job=$!
pids+=($orb_job)

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^orb' 2>/dev/null | head -1) || true
  [[ -n $window ]] && break
  sleep 0.1
done
# (the window is made hidden, and made anew when it cannot use OpenGL)
[[ -n $window ]] || fail "no window named orb appeared"
# Every change of the title, with the time it was seen.
(
  last=""
  while title=$(xdotool getwindowname "$window" 2>/dev/null); do
    [[ $title != "$last" ]] && echo "$(now) $title" >>titles.txt
    last=$title
    sleep 0.01
  done
) &
pids+=($!)
wait_title() {
  for _ in $(seq 3000); do
    grep -q " $1\$" titles.txt 2>/dev/null && return 0
    sleep 0.01
  done
  fail "the title never became '$1'"
}
title_time() { awk -v t="$1" '{ s = $0; sub(/^[0-9]+ /, "", s) } s == t { print $1; exit }' titles.txt; }
size() { xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
# The part of the window on the screen, as raw pixels.
grab() {
  local x y w h
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{if (x + w > 1280) w = 1280 - x; if (y + h > 1024) h = 1024 - y; print x, y, w, h}')
  ffmpeg -loglevel error -y -f x11grab -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" -frames:v 1 -f rawvideo "$1"
}

[[ $(size) == 1280x960 ]] || fail "the window is $(size), not 1280x960 (--scale 4, the largest that fits 1280x1024)"
wait_title "orb - PictureRevealPart"
sleep 1
xdotool windowactivate --sync "$window"
hold_start=$(now)
xdotool key Pause
wait_title "orb - PictureRevealPart (paused)"
grab held-before.raw
xdotool key F12
sleep 1.8
grab held-after.raw
hold_end=$(now)
xdotool key Pause
cmp -s held-before.raw held-after.raw || fail "the picture changed while paused"

wait_title "orb - ObjectShowPart"
xdotool key alt+p
wait_title "orb - ObjectShowPart (paused)"
sleep 0.3
xdotool key alt+p
xdotool key F11
sleep 0.5
[[ $(size) == 1280x1024 ]] || fail "F11: the window is $(size), not the screen's 1280x1024"
xdotool key F11
sleep 0.5
[[ $(size) == 1280x960 ]] || fail "F11 again: the window is $(size), not 1280x960"
sleep 0.5
wmctrl -c orb
rc=0
wait "$orb_job" || rc=$?
out=$(tr -d '\r' <tty.txt)
(( rc == 0 )) || fail "exit code $rc"

# The titles in order, each change once.
titles=$(cut -d' ' -f2- titles.txt | uniq | paste -sd'|')
want="orb - TitleZoomPart|orb - PictureRevealPart|orb - PictureRevealPart (paused)|orb - PictureRevealPart|"
want+="orb - ScrollInPart|orb - ObjectShowPart|orb - ObjectShowPart (paused)|orb - ObjectShowPart"
[[ ${titles#orb|} == "$want" ]] || fail "the titles were '$titles', not '$want'"

# The parts ended where the headless run's did.
for part in TitleZoomPart PictureRevealPart ScrollInPart; do
  read -r hs he < <(awk -v p="$part" '$1 == p {print $2, $3}' headless.txt)
  read -r ws we < <(awk -v p="$part" '$1 == p {print $2, $3}' window.txt)
  (( ${ws:-0} >= hs - 2 && ${ws:-0} <= hs + 2 && ${we:-0} >= he - 2 && ${we:-0} <= he + 2 )) ||
    fail "$part ran from ${ws:-?} to ${we:-?}, not from $hs to $he as headless"
done
# ... and 2 s later on the wall clock: the time from the picture reveal's
# title to the scroll-in's is the retraces between them plus the hold.
read -r from to < <(awk '$1 == "PictureRevealPart" {f = $2} $1 == "ScrollInPart" {t = $2} END {print f, t}' headless.txt)
hold_ms=$(( (hold_end - hold_start) / 1000000 ))
seen_ms=$(( ($(title_time "orb - ScrollInPart") - $(title_time "orb - PictureRevealPart")) / 1000000 ))
want_ms=$(( (to - from) * 1000000 / 70086 + hold_ms ))
# A busy machine can only make it longer (a starved show is paused), so only
# a show that went on while held is caught.
echo "held ${hold_ms} ms; the reveal to the scroll-in took ${seen_ms} ms on the wall clock, ${want_ms} ms expected"
(( seen_ms > want_ms - 300 )) || fail "${seen_ms} ms, under the ${want_ms} ms expected"

stats=$(grep '^orb: stats:' <<<"$out" || true)
echo "$stats"
# The two pauses, and any the machine caused by starving the show.
grep -Eq '^orb: stats: paused ([2-9]|[1-9][0-9]+) times, ([2-9]|[1-9][0-9]+)\.[0-9]+ s in all' <<<"$stats" ||
  fail "the two pauses were not counted"

# The screenshot: the next number after the earlier one, a frame of the reveal.
[[ $(cat orb-0007.png) == "an earlier screenshot" ]] || fail "orb-0007.png was overwritten"
[[ -f orb-0008.png ]] || fail "F12 wrote no orb-0008.png: $(ls)"
grep -Eq '^orb: wrote orb-0008.png \(retrace [0-9]+\)$' <<<"$out" || fail "no word of the screenshot"
shot=$(sha256sum <orb-0008.png | cut -d' ' -f1)
frame=$(cd frames && sha256sum frame-*.png | awk -v s="$shot" '$1 == s && !found {print $2; found = 1}')
[[ -n $frame ]] || fail "orb-0008.png is none of the headless run's frames"
n=$((10#$(tr -dc 0-9 <<<"$frame")))
echo "orb-0008.png is the headless run's $frame"
(( n >= from && n < to )) || fail "orb-0008.png is frame $n, not one of the picture reveal ($from..$to)"

grep -q '^orb: --scale 10 does not fit the screen.s 1280x1024; using --scale 4 (1280x960)$' <<<"$out" ||
  fail "no word of the reduced scale"
grep -q '^Do you want music? $' <<<"$out" || fail "the question's line was not ended before the message"

# The window closed at the question's line: the line is ended, and --stats
# follows on the next. `script` ends its file with "\nScript done ...".
for stats in "" --stats; do
  SDL_AUDIODRIVER=dummy script -qfec "$(printf '%q ' "$orb" --no-music --window $stats)" tty.txt <&4 >/dev/null &
  orb_job=$!
  pids+=($orb_job)
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^orb' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  wmctrl -c orb
  wait "$orb_job" || fail "exit code $? after closing the window"
  # The two lines before script's own: the question's and the empty one.
  last=$(tr -d '\r' <tty.txt | awk '/^Script done/ && !done {print p2 "|" p1; done = 1} {p2 = p1; p1 = $0}')
  next=$(tr -d '\r' <tty.txt | awk 'q && !done {print; done = 1} /^Do you want music\? $/ {q = 1}')
  if [[ -z $stats ]]; then
    [[ $last == "Do you want music? |" ]] || fail "the question's line was not ended at the close: '$last'"
  else
    [[ $next == "orb: stats: "* ]] || fail "--stats did not start on the line after the question: '$next'"
  fi
done
