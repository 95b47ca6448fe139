#!/usr/bin/env bash
# Fetches real MOD files for the module player's tests from Debian packages
# (apt-get download + dpkg-deb -x) into a cache folder: $ORB_CORPUS_DIR, or
# the folder given as the first argument, or build/corpus. Only files that
# are plainly MOD modules of a layout the player knows are kept. Does
# nothing when the cache is already filled.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-${ORB_CORPUS_DIR:-$here/build/corpus}}"
packages=(tecnoballz-data circuslinux-data bugsquish clanlib-doc)
stamp="$dest/.complete"

if [[ -f "$stamp" ]] && compgen -G "$dest/*.mod" >/dev/null; then
  echo "fetch-corpus: $dest already filled ($(ls "$dest"/*.mod | wc -l) modules)"
  exit 0
fi

mkdir -p "$dest"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user must be able to write here

download() {
  (cd "$work" && apt-get download "${packages[@]}")
}
if ! download; then
  echo "fetch-corpus: download failed, updating the package lists and trying again" >&2
  apt-get update
  download
fi

# The four bytes at 1080 name a 31-sample layout the player loads.
is_mod() {
  local sig
  sig="$(dd if="$1" bs=1 skip=1080 count=4 2>/dev/null | tr -c 'A-Za-z0-9.' '?')"
  case "$sig" in
    M.K.|FLT4|6CHN|8CHN|OCTA) return 0 ;;
    *) return 1 ;;
  esac
}

kept=0
for deb in "$work"/*.deb; do
  pkg="$(dpkg-deb -f "$deb" Package)"
  tree="$work/tree-$pkg"
  dpkg-deb -x "$deb" "$tree"
  while IFS= read -r -d '' f; do
    base="$(basename "$f")"
    plain="$work/plain"
    case "$base" in
      *.[gG][zZ]) gzip -dc "$f" >"$plain" 2>/dev/null || continue; base="${base%.*}" ;;
      *.[xX][zZ]) xz -dc "$f" >"$plain" 2>/dev/null || continue; base="${base%.*}" ;;
      *.[bB][zZ]2) bzip2 -dc "$f" >"$plain" 2>/dev/null || continue; base="${base%.*}" ;;
      *) cp "$f" "$plain" ;;
    esac
    if is_mod "$plain"; then
      name="$(echo "$pkg-${base%.*}" | tr 'A-Z' 'a-z').mod"
      mv "$plain" "$dest/$name"
      kept=$((kept + 1))
    else
      echo "fetch-corpus: skipping $base of $pkg (not a MOD module)" >&2
    fi
  done < <(find "$tree" -type f -iname '*.mod*' -print0)
done

if [[ $kept -eq 0 ]]; then
  echo "fetch-corpus: no MOD modules found" >&2
  exit 1
fi
touch "$stamp"
echo "fetch-corpus: $kept modules in $dest"
