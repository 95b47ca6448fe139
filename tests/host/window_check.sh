#!/usr/bin/env bash
# The show in a real window on a virtual X display: the window opens at 4:3,
# shows the show's pictures, and closing it ends the program at once.
set -euo pipefail
orb=$1
for tool in Xvfb openbox wmctrl xwininfo ffmpeg; do
  command -v "$tool" >/dev/null || { echo "window check: $tool is missing (make test installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 91 140); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=:$n; break; fi
done
[[ -n "$display" ]] || { echo "window check: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/wm.log" 2>&1 &
pids+=($!)
sleep 0.5

cd "$work"
SDL_AUDIODRIVER=dummy "$orb" --no-music --window >"$work/out.txt" 2>"$work/err.txt" </dev/null &
orb_pid=$!
pids+=($orb_pid)

geometry=""
for _ in $(seq 100); do
  geometry=$(xwininfo -name orb 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{if (w) print w, h}') || true
  [[ -n "$geometry" ]] && break
  sleep 0.1
done
[[ -n "$geometry" ]] || { echo "window check: no window named orb appeared" >&2; cat "$work/err.txt" >&2; exit 1; }
read -r width height <<<"$geometry"
echo "window: ${width}x${height}"
(( width * 3 == height * 4 )) || { echo "window check: ${width}x${height} is not 4:3" >&2; exit 1; }

# The show's pictures reach the window: count the bright pixels of
# screenshots taken while the title and the picture reveal run.
read -r x y < <(xwininfo -name orb | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
best=0
for _ in $(seq 60); do
  sleep 0.25
  ffmpeg -loglevel error -y -f x11grab -video_size "${width}x${height}" -i "$display+$x,$y" -frames:v 1 \
    -f rawvideo -pix_fmt gray "$work/shot.raw"
  bright=$(od -An -tu1 -v "$work/shot.raw" | awk '{for (i = 1; i <= NF; i++) if ($i > 60) c++} END {print c + 0}')
  (( bright > best )) && best=$bright
  (( best > 2000 )) && break
done
echo "bright pixels in the window: $best"
(( best > 2000 )) || { echo "window check: the window shows nothing" >&2; exit 1; }

# Closing the window ends the program promptly and cleanly.
start=$(date +%s%N)
wmctrl -c orb
for _ in $(seq 100); do kill -0 "$orb_pid" 2>/dev/null || break; sleep 0.01; done
if kill -0 "$orb_pid" 2>/dev/null; then echo "window check: orb still runs 1 s after its window was closed" >&2; exit 1; fi
wait "$orb_pid" && rc=0 || rc=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended ${elapsed_ms} ms after the close, exit code $rc"
(( rc == 0 )) || { echo "window check: exit code $rc" >&2; cat "$work/err.txt" >&2; exit 1; }
grep -q "Do you want music? " "$work/out.txt" || { echo "window check: the question was not written" >&2; exit 1; }
