#!/usr/bin/env bash
# The whole show in a real window on a virtual X display, without and with
# music (the emulated card and the audio path then run, into SDL's dummy
# audio device): each run ends by itself with exit code 0 and the end text,
# and `--stats` counts the frames and those missed in real time. How many
# are missed depends on what else the machine does, so it is shown, not
# judged (bench/ measures the show's time per frame).
# Usage: stats_check.sh ORB MODULE [RUNS...]   (RUNS: no-music, music; both by default)
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
shift 2
runs=("$@")
[[ ${#runs[@]} -gt 0 ]] || runs=(no-music music)
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "stats check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "stats check"

cp "$module" "$work/orb!.mod"
cd "$work"
failed=0
for run in "${runs[@]}"; do
  start=$(date +%s%N)
  rc=0
  # The show ends by itself after 82.4 s (83 s with music).
  SDL_AUDIODRIVER=dummy timeout -s INT 150 "$orb" "--$run" --window --stats >"$work/out.txt" 2>"$work/err.txt" \
    </dev/null || rc=$?
  seconds=$(( ($(date +%s%N) - start) / 1000000000 ))
  stats=$(grep '^orb: stats:' "$work/err.txt" || true)
  echo "--$run: exit code $rc after $seconds s"
  echo "$stats"
  problem=""
  if (( rc == 124 )); then
    problem="the show did not end within 150 s"
  elif (( rc != 0 )); then
    problem="exit code $rc"
  elif ! grep -q "See you all at the Polar Glow Party 1995!" "$work/out.txt"; then
    problem="the end text was not written"
  elif ! grep -Eq '^orb: stats: [1-9][0-9]* frames, [0-9]+ missed' <<<"$stats"; then
    problem="the frames were not counted"
  elif ! grep -q '^orb: stats: [1-9][0-9]* frames, 0 missed' <<<"$stats"; then
    echo "stats check: --$run: frames were missed in real time (the machine was busy?)"
  fi
  if [[ -n "$problem" ]]; then
    echo "stats check: --$run: $problem" >&2
    cat "$work/err.txt" >&2
    failed=1
  fi
done
exit $failed
