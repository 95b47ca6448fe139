#!/usr/bin/env bash
# Builds the browser build's site with Debian's emscripten:
#   scripts/build-web.sh BUILD_FOLDER MODULE
# MODULE is the music module a native build composed (its composer needs a
# C++ library the browser's lacks). The site lands in BUILD_FOLDER/site.
set -euo pipefail
build=$1
module=$2
if ! command -v emcmake >/dev/null; then
  echo "emcmake not found: install Debian's emscripten (make deps does)" >&2
  exit 1
fi
# Emscripten's own tools run on the system's node and need its modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # for the configure step
if [[ ! -f $build/build.ninja ]]; then
  # The default emulator of emcmake passes node a flag node 20 rejects.
  emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" -DORB_WEB_MODULE="$module" >/dev/null
fi
cmake --build "$build"
echo "The site is in $build/site: serve it with \`make web-serve\`, or copy it to any static web host."
