#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# As root (or with sudo that needs no password) it runs apt-get; otherwise it
# prints the exact command to run and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libsdl2-dev libpng-dev libsoxr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev openmpt123 xmp
  ffmpeg sox
  lintian man-db desktop-file-utils appstream
  clang-tidy
  clang libclang-rt-14-dev llvm
  xvfb x11-utils openbox wmctrl xdotool tmux
  emscripten nodejs npm chromium
)

missing=()
for p in "${packages[@]}"; do
  # A node from elsewhere (NodeSource's) carries its own npm, and Debian's
  # npm package conflicts with it: a working npm command is enough.
  if [[ $p == npm ]] && command -v npm >/dev/null; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing the packages the build needs: ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then
  apt=(apt-get)
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  apt=(sudo apt-get)
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi
