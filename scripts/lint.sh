#!/usr/bin/env bash
# clang-tidy over the project's sources with a small set of checks that find
# real bugs, and a check that the code follows .clang-format.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
checks='-*,bugprone-*,-bugprone-easily-swappable-parameters,-bugprone-narrowing-conversions,-bugprone-implicit-widening-of-multiplication-result,-bugprone-signed-char-misuse,clang-analyzer-*,-clang-analyzer-optin.*,performance-*,-performance-inefficient-string-concatenation,-performance-no-int-to-ptr'
status=0
git ls-files '*.cpp' | grep -v '^tests/\|^bench/' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
    --checks="$checks" --warnings-as-errors='*' 2>/dev/null || status=1
mapfile -t all < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${all[@]}" 2>/dev/null; then
  echo "lint: some files do not follow .clang-format (run clang-format -i on them)" >&2
  status=1
fi
scripts/check-layers.sh || status=1
exit $status
