#!/usr/bin/env bash
# What `make run` does, read from `make -n run`: it installs only the
# packages the show needs, builds the program and its module, and starts the
# show in the folder make runs in, so that F12's screenshots and the
# recording made without a display (orb.mp4) are not written into the build
# folder, which `make clean` removes. (The show finds its module beside the
# program: tests/apps/module_lookup_test.cpp.)
set -euo pipefail
source=$1 build=$2
cd "$source"
# A make of its own, not a part of the make that may be running the tests.
out=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -n run BUILD="$build" JOBS=3)
fail() { printf 'make run: %s; its commands:\n%s\n' "$1" "$out" >&2; exit 1; }
grep -qx 'scripts/install-deps.sh run' <<<"$out" || fail "does not install the show's packages alone"
grep -q '^cd ' <<<"$out" && fail "changes folder"
grep -qxF "cmake --build $build -j 3 --target orb music_module" <<<"$out" ||
  fail "does not build orb and its module in $build"
[[ $(tail -n 1 <<<"$out") == "$build/orb" ]] || fail "does not end by starting $build/orb here"
