#!/usr/bin/env bash
# The show with music in a real window on a virtual X display, its process
# stopped (SIGSTOP) for 2 s in the middle and then continued (SIGCONT): the
# gap is a pause. The show ends by itself with exit code 0 after the same
# retraces as a headless run (give or take two, as any run in real time:
# music and pictures stayed together), and `--stats` reports the pause.
# Frames missed in real time depend on what else the machine does: they are
# shown, not judged.
# Usage: pause_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "pause check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "pause check"

cp "$module" "$work/orb!.mod"
cd "$work"
fail() {
  echo "pause check: $*" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

"$orb" --headless --music --timeline "$work/headless.txt" >/dev/null 2>&1 || fail "the headless run failed"
expected=$(awk '/^graphics /{print $3}' "$work/headless.txt")

# The show ends by itself after 83 s, 85 s with the pause.
SDL_AUDIODRIVER=dummy timeout -s INT 150 "$orb" --music --window --stats --timeline "$work/window.txt" \
  >"$work/out.txt" 2>"$work/err.txt" </dev/null &
timeout_pid=$!
pids+=($timeout_pid)
sleep 10
orb_pid=$(pgrep -P "$timeout_pid") || fail "orb is not running"
kill -STOP "$orb_pid"
sleep 2
kill -CONT "$orb_pid"
rc=0
wait "$timeout_pid" || rc=$?
stats=$(grep '^orb: stats:' "$work/err.txt" || true)
echo "exit code $rc"
echo "$stats"
(( rc == 0 )) || fail "exit code $rc"
grep -q "See you all at the Polar Glow Party 1995!" "$work/out.txt" || fail "the end text was not written"
# A run in real time may end a retrace or two either side of the headless
# count (where a wait falls against the host's clock, the host catching up
# at the resume); a stop taken as time lost would add 140.
got=$(awk '/^graphics /{print $3}' "$work/window.txt")
(( ${got:-0} >= expected - 2 && ${got:-0} <= expected + 2 )) ||
  fail "the show ended after ${got:-no} retraces, not $expected as headless"
# The stop, and any pause a busy machine caused by starving the show.
grep -Eq '^orb: stats: paused [1-9][0-9]* times?, ([2-9]|[1-9][0-9]+)\.[0-9]+ s in all' <<<"$stats" ||
  fail "the pause was not reported"
grep -Eq '^orb: stats: [1-9][0-9]* frames, [0-9]+ missed' <<<"$stats" || fail "the frames were not counted"
grep -q '^orb: stats: [1-9][0-9]* frames, 0 missed' <<<"$stats" ||
  echo "pause check: frames were missed in real time (the machine was busy?)"
