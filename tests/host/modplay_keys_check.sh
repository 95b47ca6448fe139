#!/usr/bin/env bash
# modplay's keys on a terminal of 40 columns (a detached tmux pane with an
# interactive shell), playing two modules through SDL's dummy audio driver:
# space pauses ("paused"), the arrows move the song position while paused
# (Up +4, Right +1, Left -1, Down -4), 2 mutes channel 2 ("mute 2"), space
# goes on, n goes to the next file, Ctrl+Z stops it, bg plays on, fg
# takes the keys again (space pauses), q quits, with more keys typed as it
# ends. Then:
# - the status line never wrapped: one line per file (and one more after
#   fg), under 40 columns, none drawn from the background;
# - the shell's prompt has nothing typed into it, and no sequence of the
#   arrows was echoed anywhere;
# - `stty -a` says the same before, while stopped and after.
# Then, in a cleared pane, a.mod again, paused: ] moves the time shown 10 s
# on and [ back, h lists the keys, i the samples, 8 is told to be no
# channel of the module's; each told over the status line, which is drawn
# again below it (one status line on the pane), and q quits.
# The first module needs at least 6 song positions and fewer than 8
# channels; from the build folder,
# for one: tests/host/modplay_keys_check.sh build/modplay
# build/corpus/bugsquish-adventures.mod build/corpus/circuslinux-data-hiscore.mod
# Usage: modplay_keys_check.sh MODPLAY MODULE_A MODULE_B
set -euo pipefail
modplay=$(realpath "$1")
module_a=$(realpath "$2")
module_b=$(realpath "$3")
command -v tmux >/dev/null || { echo "modplay keys check: tmux is missing" >&2; exit 1; }

work=$(mktemp -d)
# A tmux server of its own, on a socket in the scratch folder.
t() { tmux -S "$work/tmux.socket" "$@"; }
trap 't kill-server 2>/dev/null || true; sleep 0.3; rm -rf "$work"' EXIT
# The pane's text, wrapped lines joined (a line that wrapped is one long
# line), without the spaces that end them.
screen() { t capture-pane -p -J -t keys | sed 's/ *$//'; }
fail() {
  echo "modplay keys check: $*" >&2
  screen >&2 || true
  exit 1
}
wait_for() {
  for _ in $(seq 100); do
    screen | grep -Eq "$1" && return 0
    sleep 0.1
  done
  fail "the pane never showed '$1'"
}
# Status lines hold a time (m:ss); the shell's lines start with its prompt.
status_lines() { screen | grep -E '[0-9]:[0-9][0-9]' | grep -v '^\$' || true; }
# The song position of the line drawn last: its first N/M after a space
# (the time's "1:23/6:31" has a colon before it).
position() { status_lines | tail -1 | grep -oE '(^| )[0-9]+/[0-9]+( |$)' | head -1 | tr -d ' ' | cut -d/ -f1; }
song_length() { status_lines | tail -1 | grep -oE '(^| )[0-9]+/[0-9]+( |$)' | head -1 | tr -d ' ' | cut -d/ -f2; }
wait_position() {
  for _ in $(seq 50); do
    [[ $(position) == "$1" ]] && return 0
    sleep 0.1
  done
  fail "after $2 the position is $(position), not $1"
}
# A line that reached the last column (the terminal wraps, or will at the
# next character): the status drawn over it in place lands a line lower.
check_width() {
  local line
  while IFS= read -r line; do
    (( ${#line} <= 39 )) || fail "a status line of ${#line} columns reached the last column: '$line'"
  done < <(status_lines)
}
press() {
  t send-keys -t keys "$@"
  sleep 0.3
  check_width
}

cp "$module_a" "$work/a.mod"
cp "$module_b" "$work/b.mod"
# Short to type in a narrow pane, and run by the shell itself, as a job of
# its own.
ln -s "$modplay" "$work/modplay"
cd "$work"
t new-session -d -s keys -x 40 -y 30 -c "$work" \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=dummy PS1='$ ' bash --norc --noprofile -i"
wait_for '^\$$'
press "stty -a >before.txt" Enter
press "./modplay a.mod b.mod" Enter
wait_for 'a\.mod.*file 1/2'
wait_for '[0-9]:[0-9][0-9]'

press Space
wait_for 'paused'
p0=$(position)
length=$(song_length)
[[ -n $p0 && -n $length ]] || fail "no song position in the status line"
(( length >= p0 + 6 )) || fail "the first module has $length song positions, fewer than the 6 the check moves over"
press Up
wait_position $((p0 + 4)) Up
press Right
wait_position $((p0 + 5)) "Up, Right"
press Left
wait_position $((p0 + 4)) "Up, Right, Left"
press Down
wait_position "$p0" "Up, Right, Left, Down"
press 2
wait_for 'mute 2'
press Space
status_lines | tail -1 | grep -q paused && fail "space did not go on"
press n
wait_for 'b\.mod.*file 2/2'
sleep 0.5
# Ctrl+Z: the shell gets the terminal as it was; bg plays on without
# drawing over the shell's lines; fg takes the keys again.
press C-z
wait_for 'Stopped'
press "stty -a >stopped.txt; bg" Enter
sleep 1
press "fg" Enter
sleep 0.5
press Space
for _ in $(seq 20); do status_lines | tail -1 | grep -q paused && break; sleep 0.1; done
status_lines | tail -1 | grep -q paused || fail "space after fg did not pause"
press Space
# q, and at once more keys, typed as the player ends: the shell must not
# get them.
t send-keys -t keys q \; send-keys -t keys -l "echo typed"
for _ in $(seq 100); do
  [[ $(t display-message -p -t keys '#{pane_current_command}') == bash ]] && break
  sleep 0.1
done
[[ $(t display-message -p -t keys '#{pane_current_command}') == bash ]] || fail "modplay did not end at q"
sleep 0.3
last=$(screen | grep -v '^$' | tail -1)
[[ $last == '$' ]] || fail "the shell's prompt holds something typed: '$last'"
# fg returns the exit code of the job it brought back.
press 'echo $? >code.txt; stty -a >after.txt' Enter
for _ in $(seq 50); do
  [[ -s after.txt ]] && break
  sleep 0.1
done
(( $(cat code.txt) == 0 )) || fail "exit code $(cat code.txt)"

echo "the pane at the end:"
screen | grep -v '^$' | sed 's/^/  | /'
mapfile -t lines < <(status_lines)
# The first file's, the second's before the stop and after fg.
(( ${#lines[@]} == 3 )) || fail "${#lines[@]} status lines, not 3 (one a file, and one more after fg)"
check_width
[[ ${lines[0]} == *"mute 2"* ]] || fail "the first file's last status does not say 'mute 2': '${lines[0]}'"
if screen | grep -Eq '\^\[|\[[ABCD]'; then fail "an arrow's sequence was echoed"; fi
cmp -s before.txt stopped.txt || fail "stty -a differs while stopped: $(diff before.txt stopped.txt | tr '\n' ' ')"
cmp -s before.txt after.txt || fail "stty -a differs after modplay: $(diff before.txt after.txt | tr '\n' ' ')"

# The time shown, in seconds, of the line drawn last: its first m:ss.
shown_seconds() {
  local t
  t=$(status_lines | tail -1 | grep -oE '[0-9]+:[0-9][0-9]' | head -1)
  [[ -n $t ]] || { echo -1; return; }
  echo $(( 10#${t%%:*} * 60 + 10#${t##*:} ))
}
wait_seconds() {
  for _ in $(seq 50); do
    local now
    now=$(shown_seconds)
    (( now >= $1 && now <= $2 )) && return 0
    sleep 0.1
  done
  fail "after $3 the time shown is $(shown_seconds) s, not $1 to $2"
}
# The pane and the lines scrolled off it, since the history was cleared.
history() { t capture-pane -p -J -S - -t keys | sed 's/ *$//'; }
history_has() {
  for _ in $(seq 50); do
    history | grep -Eq "$1" && return 0
    sleep 0.1
  done
  fail "the pane's history never showed '$1'"
}
press "clear; ./modplay a.mod" Enter
t clear-history -t keys
wait_for '[0-9]:[0-9][0-9]'
press Space
wait_for 'paused'
s0=$(shown_seconds)
press "]"
wait_seconds $((s0 + 9)) $((s0 + 10)) "]"
press "["
wait_seconds $((s0 - 1)) "$s0" "], ["
press h
history_has '^Keys while it plays:'
history_has '^  \[, \]  +ten seconds back, forward'
press i
history_has '^Samples:|^The samples have no names\.'
press 8
wait_for 'no channel 8: the module has [0-9]+'
# The status line left no copy above what was told (sample names hold no
# m:ss in the modules the check plays).
drawn=$(history | grep -E '[0-9]:[0-9][0-9]' | grep -cv '^\$' || true)
(( drawn == 1 )) || fail "$drawn status lines after what the keys told, not 1"
status_lines | tail -1 | grep -q paused || fail "the status line drawn again is not the paused one"
press q
for _ in $(seq 100); do
  [[ $(t display-message -p -t keys '#{pane_current_command}') == bash ]] && break
  sleep 0.1
done
[[ $(t display-message -p -t keys '#{pane_current_command}') == bash ]] || fail "modplay did not end at q"
echo "the pane after the new keys:"
screen | grep -v '^$' | tail -8 | sed 's/^/  | /'
echo "modplay keys check: passed"
