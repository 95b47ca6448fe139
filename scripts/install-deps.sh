#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# As root (or with sudo that needs no password) it runs apt-get; otherwise it
# prints the exact command to run and fails.
#
#   scripts/install-deps.sh run   what building and running the show needs
#   scripts/install-deps.sh       all of it: also the tests, the browser
#                                 build, the checks and the Debian package
set -euo pipefail

# The compiler and build tools, the libraries orb links, and ffmpeg, which
# records the show to orb.mp4 when there is no display.
run_packages=(
  cmake ninja-build g++ make pkg-config
  libsdl2-dev libpng-dev libsoxr-dev
  ffmpeg
)
more_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev openmpt123 xmp
  sox
  lintian man-db desktop-file-utils appstream
  clang-tidy
  clang libclang-rt-14-dev llvm
  xvfb x11-utils openbox wmctrl xdotool tmux
  pulseaudio pulseaudio-utils
  emscripten nodejs npm chromium
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${more_packages[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac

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
