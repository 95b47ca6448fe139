#!/usr/bin/env bash
# `--start` in a real window on a virtual X display, with music: the show up
# to retrace 5700 runs unseen in virtual time, and the window shows the
# frames from there to the end of the graphics mode (about 117: the end
# comes a retrace sooner or later in real time, as does the lens part's,
# 5772 headless) in real time; the timeline's parts are the whole show's.
# Frames missed in real time depend on what else the machine does: they are
# shown, not judged.
# Usage: start_check.sh ORB MODULE
set -euo pipefail
orb=$(realpath "$1")
module=$(realpath "$2")
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "start check: $tool is missing (make test installs it)" >&2; exit 1; }
done

source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "start check"

cp "$module" "$work/orb!.mod"
cd "$work"
begin=$(date +%s%N)
rc=0
# The show before the start waited for in real time would take 81 s.
SDL_AUDIODRIVER=dummy timeout -s INT 60 "$orb" --music --window --start 5700 --stats --timeline t.txt \
  >out.txt 2>err.txt </dev/null || rc=$?
ms=$(( ($(date +%s%N) - begin) / 1000000 ))
stats=$(grep '^orb: stats:' err.txt || true)
echo "exit code $rc after $ms ms"
echo "$stats"
problem=""
if (( rc != 0 )); then
  problem="exit code $rc"
elif ! end=$(sed -n 's/^graphics 0 \(58[0-9][0-9]\)$/\1/p' t.txt) || [[ -z "$end" ]] ||
  ! grep -q '^PlasmaPart 2280 2645$' t.txt || ! grep -Eq '^LensPart 4311 577[1-3]$' t.txt; then
  problem="the timeline is not the whole show's: $(tr '\n' ' ' <t.txt)"
elif ! grep -Eq "^orb: stats: $((end - 5700)) frames, [0-9]+ missed" <<<"$stats"; then
  problem="not the $((end - 5700)) frames from retrace 5700 to $end"
elif (( ms < 1600 )); then
  problem="$ms ms: the $((end - 5700)) frames take 1.66 s of real time"
elif ! grep -q "See you all at the Polar Glow Party 1995!" out.txt; then
  problem="the end text was not written"
fi
if [[ -n "$problem" ]]; then
  echo "start check: $problem" >&2
  cat err.txt >&2
  exit 1
fi
