#!/usr/bin/env bash
# Every folder includes headers only from itself and from folders below it.
# From the bottom up; folders on one line sit beside each other and never
# include each other. A program's folder in apps/ includes no other program's,
# and a room of host/ counts as a folder of its own. The browser build (web/)
# and the native host (host/) never include each other.
set -uo pipefail
cd "$(dirname "$0")/.."
layers=(
  "platform"
  "screen"
  "modplay"
  "render3d"
  "data"
  "parts"
  "driver"
  "viewer"
  "host/os web"
  "host/audio host/video"
  "host/record"
  "apps"
  "tools"
  "tests"
  "bench"
  "fuzz"
)
declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# The folder a path counts as: its first component, or apps/NAME, host/ROOM.
unit() {
  local first=${1%%/*} rest=${1#*/}
  if [[ ($first == apps || $first == host) && $rest == */* ]]; then echo "$first/${rest%%/*}"; else echo "$first"; fi
}

status=0
while IFS=: read -r file _ include; do
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$include")
  [[ $header == */* ]] || continue
  from=$(unit "$file") to=$(unit "$header")
  [[ $from == "$to" ]] && continue
  from_rank=${rank[$from]:-${rank[${from%%/*}]:-}} to_rank=${rank[$to]:-${rank[${to%%/*}]:-}}
  if [[ -z $from_rank || -z $to_rank ]]; then
    echo "layers: $file includes $header: folder not in the list of layers (scripts/check-layers.sh)" >&2
    status=1
  elif [[ ($from == web && $to == host*) || ($from == host* && $to == web) ]]; then
    echo "layers: $file includes $header: web/ and host/ never include each other" >&2
    status=1
  elif ((to_rank >= from_rank)); then
    echo "layers: $file includes $header, from $to, which is not below $from" >&2
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h' | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null)
((status == 0)) && echo "layers: every include points down"
exit $status
