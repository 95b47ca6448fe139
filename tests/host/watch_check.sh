#!/usr/bin/env bash
# The window's keys for watching, pressed as X key events (xdotool) on a
# virtual X display, with music:
# - PageDown four times from the first part reaches the plasma; PageUp goes
#   back to the 3D show, Home to the start (pressed while paused: a seek
#   resumes). After each, Pause and F12: the screenshot names its retrace and
#   is byte for byte that retrace's frame of a headless run (--frames), and
#   its 4:3 picture beside it that frame at 1600x1200, with
#   the pause's indicator on the window; the titles follow the parts, and
#   --stats counts fewer frames than the retraces shown without the skips.
# - In the lens (--start lens, which waits for a key), -, m and Alt+R: the
#   audio device (SDL's disk driver) plays the sound first as the WAV has it,
#   then at 50 % (a quarter of the amplitude), then silence, while the WAV
#   file keeps it whole; the lens ends where a headless run's does (the
#   window's keys are not the show's); Alt+R's recording holds the pictures
#   without the indicator.
# Usage: watch_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox xdotool xwininfo wmctrl ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "watch check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "watch check"
fail() {
  echo "watch check: $*" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

cp "$module" "$work/orb!.mod"
cd "$work"
"$orb" --headless --music --timeline headless.txt --frames frames >/dev/null 2>&1 || fail "the headless run failed"
part_range() { awk -v p="$1" '$1 == p {print $2, $3}' headless.txt; }

find_window() {
  window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^orb' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window named orb appeared"
  : >titles.txt
  (
    last=""
    while title=$(xdotool getwindowname "$window" 2>/dev/null); do
      [[ $title != "$last" ]] && echo "$title" >>titles.txt
      last=$title
      sleep 0.01
    done
  ) &
  pids+=($!)
}
# The title's n-th change to $1 (default the first).
wait_title() {
  for _ in $(seq 3000); do
    (( $(grep -cx -- "$1" titles.txt 2>/dev/null || true) >= ${2:-1} )) && return 0
    sleep 0.01
  done
  fail "the title never became '$1'${2:+ for the ${2}th time}"
}
wait_line() {
  for _ in $(seq 3000); do
    grep -Eq -- "$1" err.txt 2>/dev/null && return 0
    sleep 0.01
  done
  fail "standard error never said '$1'"
}
# Pause, a screenshot, and its retrace checked against the headless frames
# of part $2; the retrace is left in $shot_retrace.
shot_in() {
  local n=$1 part=$2 first end
  xdotool key Pause
  wait_title "orb - $part (paused)"
  xdotool key F12
  wait_line "^orb: wrote orb-000$n.png \(retrace [0-9]+\)$"
  shot_retrace=$(sed -n "s/^orb: wrote orb-000$n.png (retrace \([0-9]*\))$/\1/p" err.txt)
  read -r first end < <(part_range "$part")
  (( shot_retrace >= first && shot_retrace < end )) ||
    fail "orb-000$n.png is retrace $shot_retrace, not one of $part ($first..$end)"
  cmp -s "orb-000$n.png" "$(printf 'frames/frame-%06d.png' "$shot_retrace")" ||
    fail "orb-000$n.png is not the headless run's frame of retrace $shot_retrace"
  wait_line "^orb: wrote orb-000$n-4x3.png "
  ffmpeg -v error -i "orb-000$n.png" -vf scale=1600:1200:flags=neighbor -f rawvideo -pix_fmt rgb24 - >want.rgb
  ffmpeg -v error -i "orb-000$n-4x3.png" -f rawvideo -pix_fmt rgb24 - >got.rgb
  cmp -s want.rgb got.rgb || fail "orb-000$n-4x3.png is not orb-000$n.png at 1600x1200"
  echo "orb-000$n.png: $part, retrace $shot_retrace, as the headless run's; orb-000$n-4x3.png its 4:3 picture"
}

# --- seeking ---
SDL_AUDIODRIVER=dummy timeout -s INT 150 "$orb" --music --window --stats --scale 2 >out.txt 2>err.txt </dev/null &
orb_job=$!
pids+=($orb_job)
find_window
wait_title "orb - TitleZoomPart"
xdotool windowactivate --sync "$window"
for part in PictureRevealPart ScrollInPart ObjectShowPart PlasmaPart; do
  xdotool key Next
  wait_title "orb - $part"
done
shot_in 1 PlasmaPart
plasma=$shot_retrace
xdotool key Prior  # while paused
wait_title "orb - ObjectShowPart" 2
shot_in 2 ObjectShowPart
object=$shot_retrace
(( object < plasma )) || fail "PageUp went from retrace $plasma to $object"
xdotool key Home
wait_title "orb - TitleZoomPart" 2
shot_in 3 TitleZoomPart
title=$shot_retrace
wmctrl -c orb  # paused still
rc=0
wait "$orb_job" || rc=$?
(( rc == 0 )) || fail "exit code $rc"
titles=$(uniq titles.txt | grep -v '^orb$' | paste -sd'|')
want="orb - TitleZoomPart|orb - PictureRevealPart|orb - ScrollInPart|orb - ObjectShowPart|orb - PlasmaPart|"
want+="orb - PlasmaPart (paused)|orb - ObjectShowPart|orb - ObjectShowPart (paused)|orb - TitleZoomPart|"
want+="orb - TitleZoomPart (paused)"
[[ $titles == "$want" ]] || fail "the titles were '$titles', not '$want'"
# Without the skips the frames up to each screenshot would all have been seen.
frames=$(sed -n 's/^orb: stats: \([0-9]*\) frames.*/\1/p' err.txt)
unskipped=$(( plasma + 1 + object - 918 + 1 + title + 1 ))
echo "$frames frames seen; $unskipped without the seeks forward"
(( ${frames:-0} > 0 && frames < unskipped - 1000 )) || fail "$frames frames: the seeks forward skipped nothing"

# --- the volume, the WAV and a recording ---
"$orb" --headless --music --start lens --frames lens >/dev/null 2>&1 || fail "the headless lens run failed"
: >device.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=device.raw timeout -s INT 150 "$orb" --music --window --start LensPart \
  --wav w.wav --timeline window.txt >out.txt 2>err.txt </dev/null &
orb_job=$!
pids+=($orb_job)
find_window
wait_title "orb - LensPart"
xdotool windowactivate --sync "$window"
# Until the device has played $1 more seconds (48000 frames of 4 bytes).
played() {
  local from
  from=$(stat -c %s device.raw)
  for _ in $(seq 3000); do
    (( $(stat -c %s device.raw) >= from + $1 * 192000 )) && return 0
    sleep 0.01
  done
  fail "the device did not play $1 s more"
}
played 1
xdotool key alt+r
wait_line "^orb: recording to orb-0001.mp4$"
played 1
xdotool key minus minus minus minus minus
played 1
xdotool key m
played 2
xdotool key m alt+r
wait_line "^orb: wrote orb-0001.mp4$"
played 1
wmctrl -c orb
wait "$orb_job" || fail "exit code $? after closing the window"
read -r first end < <(part_range LensPart)
# Still running at the close, or ended where it ends unpressed.
lens_run=$(grep '^LensPart ' window.txt || true)
[[ -z $lens_run || $lens_run == "LensPart $first $end" ]] ||
  fail "the lens ran as '$lens_run', not from $first to $end: a window key reached the show"

python3 - "$first" <<'PY' || fail "the device's sound or the recording is not as it should be"
import array, subprocess, sys

def samples(data):
    a = array.array("h")
    a.frombytes(data[: len(data) // 4 * 4])
    return a

wav = open("w.wav", "rb").read()
wav = samples(wav[wav.find(b"data") + 8:])
device = samples(open("device.raw", "rb").read())

def quarter(s):  # 50 %: 8192 / 32768, rounded as the device's volume rounds
    v = s * 8192
    q = (abs(v) + 16384) // 32768
    return q if v >= 0 else -q

whole = wav.tobytes()
scaled = array.array("h", (quarter(s) for s in wav)).tobytes()
block = 2 * 480  # 10 ms of samples
kinds = []
for at in range(0, len(device) - block, block):
    piece = device[at : at + block]
    b = piece.tobytes()
    if not any(piece):
        kinds.append("0")
    elif whole.find(b) % 4 == 0:
        kinds.append("W")
    elif scaled.find(b) % 4 == 0:
        kinds.append("Q")
    else:
        kinds.append("?")
kinds = "".join(kinds)
print("device, 10 ms a letter (W: the WAV's sound, Q: at 50 %, 0: silence, ?: a seam):", kinds)
zero_run = max(len(r) for r in ("x" + kinds.replace("W", " ").replace("Q", " ").replace("?", " ")).split())
longest_silence, run = 0, 0
for i in range(0, len(wav) - 1, 2):
    run = run + 1 if wav[i] == 0 and wav[i + 1] == 0 else 0
    longest_silence = max(longest_silence, run)
ok = True
if kinds.count("W") < 20:
    print("the device never played the WAV's sound as it is"); ok = False
q = kinds.find("Q")
if kinds.count("Q") < 20 or q < kinds.find("W"):
    print("the device never played the sound at 50 % after it"); ok = False
if "0" * 100 not in kinds[q:]:
    print("no silence of a second on the device after the mute"); ok = False
if longest_silence > 4800:
    print("the WAV has a silence of %d frames: the volume reached it" % longest_silence); ok = False

# The recording: one picture a retrace from where it began, each the
# headless run's (the first placed among them), without the indicator in
# the picture's top left corner.
first = int(sys.argv[1])
def raw(args):
    return subprocess.run(["ffmpeg", "-v", "error"] + args + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True).stdout
size = 320 * 200 * 3
shot = raw(["-i", "orb-0001.mp4", "-vf", "scale=320:200:flags=area"])
lens = raw(["-start_number", str(first), "-i", "lens/frame-%06d.png"])
shots = [shot[i : i + size] for i in range(0, len(shot) - size + 1, size)]
frames = [lens[i : i + size] for i in range(0, len(lens) - size + 1, size)]
def diff(a, b, pixels):
    return sum(abs(a[p] - b[p]) for p in pixels) / len(pixels)
spread = [3 * (y * 320 + x) + c for y in range(10, 200, 19) for x in range(10, 320, 31) for c in range(3)]
start = min(range(len(frames)), key=lambda i: diff(shots[0], frames[i], spread))
corner = [3 * (y * 320 + x) + c for y in range(0, 20) for x in range(0, 100) for c in range(3)]
worst = max(diff(s, frames[start + i], corner) for i, s in enumerate(shots) if start + i < len(frames))
print("recording: %d pictures from the lens's retrace %d; worst corner difference %.1f of 255" %
      (len(shots), first + start, worst))
if len(shots) < 100 or worst > 12:
    print("the recording's corner is not the show's picture"); ok = False
sys.exit(0 if ok else 1)
PY
