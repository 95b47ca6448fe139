#!/usr/bin/env bash
# A sound server that ends while modplay plays to it: modplay says so in one
# line and fails, rather than playing on into nothing.
# Usage: device_lost_check.sh MODPLAY MODULE
set -euo pipefail
modplay=$(realpath "$1")
module=$(realpath "$2")
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "device lost check: $tool is missing (make test installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
pa=""
player=""
cleanup() {
  for p in $player $pa; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "device lost check: $*" >&2
  cat "$work/err.txt" >&2 2>/dev/null || true
  exit 1
}
# Waits for a condition, with a guard against a hang only.
wait_for() {
  for _ in $(seq 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  fail "waited a minute for: $1"
}

# A server of its own, for this user, with a sink that plays into nothing.
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --log-target=file:"$work/pulse.log" \
  --load="module-null-sink sink_name=nothing" --load="module-native-protocol-unix" &
pa=$!
wait_for "pactl info >/dev/null 2>&1"

SDL_AUDIODRIVER=pulseaudio "$modplay" "$module" --seconds 120 >"$work/out.txt" 2>"$work/err.txt" </dev/null &
player=$!
# Playing: the server has the player's stream.
wait_for '[[ -n "$(pactl list short sink-inputs 2>/dev/null)" ]]'
kill -TERM "$pa"
wait "$pa" || true
pa=""
rc=0
wait "$player" || rc=$?
player=""
(( rc == 1 )) || fail "exit code $rc, not 1"
said=$(grep -c "^modplay: the audio device was lost" "$work/err.txt" || true)
(( said == 1 )) || fail "the lost device was told $said times, not once"
echo "device lost check: passed"
