#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy (a small set that finds real bugs,
# and the naming rule) over the project's sources, the naming rule alone over
# the tests and benchmarks, and a check that the code follows .clang-format.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
# A header is checked in every file that includes it, as long as it is one of
# the project's own (not a system or GoogleTest header, nor one in the build
# folder); those of tests/ and bench/ with the tests and benchmarks.
sources="platform|screen|modplay|render3d|data|parts|driver|viewer|host|apps|tools|fuzz"
tidy=(clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option)
status=0
# web/ is compiled by emscripten only (its compile commands are not the
# native build's); it keeps to .clang-format below.
git ls-files '*.cpp' | grep -v '^tests/\|^bench/\|^web/' |
  xargs -P "$(nproc)" -n 4 "${tidy[@]}" --header-filter="^$(pwd)/($sources)/" 2>/dev/null || status=1
git ls-files '*.cpp' | grep '^tests/\|^bench/' |
  xargs -P "$(nproc)" -n 4 "${tidy[@]}" --header-filter="^$(pwd)/($sources|tests|bench)/" \
    --checks='-*,readability-identifier-naming' 2>/dev/null || status=1
mapfile -t all < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${all[@]}" 2>/dev/null; then
  echo "lint: some files do not follow .clang-format (run clang-format -i on them)" >&2
  status=1
fi
scripts/check-layers.sh || status=1
exit $status
