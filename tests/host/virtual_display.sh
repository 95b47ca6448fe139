# Sourced by the window checks: a scratch folder ($work) removed at exit with
# every process in $pids, and a virtual X display with a window manager,
# exported as DISPLAY. $1 names the check in messages; $2 is the screen
# (default 1280x1024x24).
start_virtual_display() {
  local check=$1 screen=${2:-1280x1024x24}
  work=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  # Xvfb picks a free display number itself and writes it once it is ready.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] || { echo "$check: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  DISPLAY=:$(tr -d '[:space:]' <"$work/display")
  export DISPLAY
  openbox >"$work/wm.log" 2>&1 &
  pids+=($!)
  sleep 0.5
}
