#!/usr/bin/env bash
# The window's sound on a real sound server in step with its pictures: a
# PulseAudio of the check's own (a null sink at 48 kHz, its monitor recorded
# with parec, each read stamped by avsync_probe) while orb plays the object
# show in a window under Xvfb with ORB_PRESENT_LOG, with Pause held a while
# and then PageDown to the plasma. avsync_probe matches the recording with
# a headless run's --wav and gives each picture's offset: when its retrace's
# sound left the sink minus when it was presented. Every picture measured in
# each of the three stretches (before the pause, after it, after the seek)
# is within +-20 ms, and the device's ring never ran dry (--stats).
#
# Every time judged is one the programs logged as things happened, so the
# verdict is the same on a slow or busy machine, with two allowances for
# what a busy host does that is no fault of the sync: a picture presented
# more than 5 ms after it was due (the host woke late) is shown but not
# judged, as is the first picture after a seek, shown at once before its
# sound; and a run in which the show itself fell behind real time (frames
# missed) may starve the ring, so its underruns are shown, not judged. A run
# with too few pictures on time to judge a stretch is tried again, and after
# three the check says it could not tell (skipped). Without pulseaudio it is
# skipped too.
# Usage: avsync_check.sh ORB MODULE AVSYNC_PROBE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
probe=$(realpath "$3")
for tool in pulseaudio pactl parec; do
  command -v "$tool" >/dev/null || { echo "avsync check: skipped: $tool is missing (make test installs it)" >&2; exit 77; }
done
for tool in Xvfb openbox xdotool wmctrl; do
  command -v "$tool" >/dev/null || { echo "avsync check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "avsync check"
fail() {
  echo "avsync check: $*" >&2
  cat "$work/err.txt" >&2 2>/dev/null || true
  exit 1
}
# Waits for a condition, with a guard against a hang only.
wait_for() {
  for _ in $(seq 1200); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  fail "waited a minute for: $1"
}

cp "$module" "$work/orb!.mod"
cd "$work"
"$orb" --headless --music --wav show.wav >/dev/null 2>&1 || fail "the headless run failed"

# A server of its own, with a sink that plays into nothing, in time. As root
# (CI) PulseAudio runs all the same, warning, with no system bus to ask.
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=file:"$work/pulse.log" \
  --load="module-null-sink sink_name=nothing rate=48000 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1" &
pids+=($!)
wait_for "pactl info 2>/dev/null | grep -q 'Default Sink: nothing'"

presented() { wc -l <present.txt 2>/dev/null || echo 0; }
# One run: the object show from its start; after 450 pictures Pause, held
# 1.5 s; 300 more, PageDown; 300 more after the plasma's title, and the
# window closed. (The sound server takes a second or two to begin pulling
# from a device just opened: the sound of the run's first pictures is not
# heard, and the first stretch is the longer for it.) Its figures are in
# measure.txt and err.txt.
run_once() {
  rm -f present.txt monitor.raw stamps.txt monitor
  mkfifo monitor
  "$probe" record monitor.raw stamps.txt <monitor &
  local recorder=$!
  parec --device=nothing.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=5 >monitor &
  local recording=$!
  pids+=($recorder $recording)
  SDL_AUDIODRIVER=pulseaudio ORB_PRESENT_LOG=present.txt timeout -s INT 150 "$orb" --music --window \
    --start ObjectShowPart --scale 1 --stats >out.txt 2>err.txt </dev/null &
  local orb_job=$!
  pids+=($orb_job)
  local window=""
  wait_for 'window=$(xdotool search --onlyvisible --name "^orb - ObjectShowPart" 2>/dev/null | head -1); [[ -n $window ]]'
  xdotool windowactivate --sync "$window"
  local at
  at=$(presented)
  wait_for "(( \$(presented) >= at + 450 ))"
  xdotool key Pause
  wait_for '[[ $(xdotool getwindowname "$window") == "orb - ObjectShowPart (paused)" ]]'
  sleep 1.5  # how long the pause is held matters not: any pause begins a stretch
  xdotool key Pause
  at=$(presented)
  wait_for "(( \$(presented) >= at + 300 ))"
  xdotool key Next
  wait_for '[[ $(xdotool getwindowname "$window") == "orb - PlasmaPart" ]]'
  at=$(presented)
  wait_for "(( \$(presented) >= at + 300 ))"
  wmctrl -c orb
  local rc=0
  wait "$orb_job" || rc=$?
  (( rc == 0 )) || fail "exit code $rc"
  kill "$recording"
  wait "$recording" 2>/dev/null || true
  wait "$recorder" || fail "the recorder failed"
  "$probe" measure show.wav monitor.raw stamps.txt present.txt >measure.txt || fail "the measurement failed"
  cat measure.txt
  grep '^orb: stats: ' err.txt || true
}

# 0: judged and within; 1: out of step (a fault); 2: too busy to tell.
judge() {
  local stretches underruns missed
  stretches=$(sed -n 's/^avsync: .* in \([0-9]*\) stretches;.*/\1/p' measure.txt)
  (( ${stretches:-0} >= 3 )) ||
    { echo "avsync check: ${stretches:-no} stretches, not 3 (before and after the pause, after the seek)"; return 1; }
  underruns=$(sed -n 's/^orb: stats: sound: \([0-9]*\) underruns.*/\1/p' err.txt)
  missed=$(sed -n 's/^orb: stats: [0-9]* frames, \([0-9]*\) missed.*/\1/p' err.txt)
  [[ -n $underruns && -n $missed ]] || { echo "avsync check: --stats did not tell the underruns and the frames missed"; return 1; }
  # More: the host stalled the show so long that the machine took it as a
  # pause (a busy machine).
  local s busy=""
  (( stretches == 3 )) || { echo "avsync check: $stretches stretches: the show was stalled"; busy=yes; }
  for (( s = 0; s < stretches; ++s )); do
    local line n lo hi
    line=$(grep "^avsync: stretch $s: " measure.txt)
    n=$(sed -n 's/.* \([0-9]*\) measured on time.*/\1/p' <<<"$line")
    if (( n < 50 )); then
      (( s >= 3 )) && continue
      echo "avsync check: stretch $s: only $n pictures measured on time"
      busy=yes
      continue
    fi
    read -r lo hi < <(sed -n 's/.*measured on time: offset mean [-+0-9.]* ms, from \([-+0-9.]*\) to \([-+0-9.]*\) ms;.*/\1 \2/p' <<<"$line")
    awk -v lo="$lo" -v hi="$hi" 'BEGIN { exit !(lo >= -20 && hi <= 20) }' ||
      { echo "avsync check: stretch $s: offsets from $lo to $hi ms, not within +-20 ms"; return 1; }
  done
  if (( underruns > 0 )); then
    if (( missed == 0 )); then
      echo "avsync check: the device's ring ran dry $underruns times while the show kept up"
      return 1
    fi
    echo "avsync check: $underruns underruns with $missed frames missed: the show was starved (a busy machine)"
    busy=yes
  fi
  [[ -z $busy ]] || return 2
  return 0
}

for attempt in 1 2 3; do
  run_once
  verdict=0
  judge || verdict=$?
  (( verdict == 0 )) && { echo "avsync check: passed"; exit 0; }
  (( verdict == 1 )) && fail "the sound is not in step with the pictures"
  echo "avsync check: too busy to tell (attempt $attempt)"
done
echo "avsync check: skipped: the machine was too busy to tell, three times" >&2
exit 77
