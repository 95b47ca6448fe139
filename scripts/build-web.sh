#!/usr/bin/env bash
# Builds the browser build's site with Debian's emscripten:
#   scripts/build-web.sh BUILD_FOLDER MODULE FAVICON
# MODULE is the music module a native build composed (its composer needs a
# C++ library the browser's lacks), FAVICON the page's icon it drew (its
# drawing writes PNG images with libpng). The site lands in BUILD_FOLDER/site.
set -euo pipefail
build=$1
module=$2
favicon=$3
if ! command -v emcmake >/dev/null; then
  echo "emcmake not found: install Debian's emscripten (make deps does)" >&2
  exit 1
fi
# Emscripten's own tools run on the system's node and need its modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # for the configure step
if [[ ! -f $build/build.ninja ]]; then
  # The default emulator of emcmake passes node a flag node 20 rejects.
  emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" -DORB_WEB_MODULE="$module" \
    -DORB_WEB_FAVICON="$favicon" >/dev/null
elif ! grep -qxF "ORB_WEB_FAVICON:FILEPATH=$favicon" "$build/CMakeCache.txt" ||
  ! grep -qxF "ORB_WEB_MODULE:FILEPATH=$module" "$build/CMakeCache.txt"; then
  # A folder configured before, for other files.
  cmake -B "$build" -DORB_WEB_MODULE="$module" -DORB_WEB_FAVICON="$favicon" >/dev/null
fi
cmake --build "$build"
echo "The site is in $build/site: serve it with \`make web-serve\`, or copy it to any static web host."
