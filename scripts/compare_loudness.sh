#!/usr/bin/env bash
# The loudness of modplay's default output beside xmp's and openmpt123's:
# each module of a folder rendered by the three at 48 kHz, up to its end or
# 60 s, and sox's `stats` of each WAV (RMS and peak in dBFS, overall), one
# line a module, then the mean differences and modplay's highest peak.
# Usage: scripts/compare_loudness.sh MODPLAY CORPUS_FOLDER
set -euo pipefail
modplay=$(realpath "$1")
corpus=$(realpath "$2")
for tool in xmp openmpt123 sox; do
  command -v "$tool" >/dev/null || { echo "compare_loudness: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stats() { sox "$1" -n stats 2>&1 | awk '/RMS lev dB/{r=$4} /Pk lev dB/{p=$4} END{print r, p}'; }
printf '%-46s %8s %8s %8s %8s %8s %8s\n' module rms_modplay rms_xmp rms_openmpt pk_modplay pk_xmp pk_openmpt
for f in "$corpus"/*.mod; do
  b=$(basename "$f" .mod)
  "$modplay" -q --force --repeat 0 -t 60 -o "$work/m.wav" "$f"
  xmp -q -f 48000 -t 60 -o "$work/x.wav" "$f" >/dev/null 2>&1
  cp "$f" "$work/o.mod"
  openmpt123 -q --force --samplerate 48000 --end-time 60 --render "$work/o.mod" >/dev/null 2>&1
  read -r mr mp < <(stats "$work/m.wav")
  read -r xr xp < <(stats "$work/x.wav")
  read -r or op < <(stats "$work/o.mod.wav")
  printf '%-46s %8s %8s %8s %8s %8s %8s\n' "$b" "$mr" "$xr" "$or" "$mp" "$xp" "$op"
done | tee "$work/table.txt"
awk 'NR > 0 { n++; dx += $3 - $2; do_ += $4 - $2; if (n == 1 || $5 > pk) pk = $5 }
     END { printf "mean RMS over modplay: xmp %+.2f dB, openmpt123 %+.2f dB; modplay highest peak %s dBFS\n",
           dx / n, do_ / n, pk }' "$work/table.txt"
