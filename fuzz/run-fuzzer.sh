#!/usr/bin/env bash
# Runs the module fuzzer for a set time from its seed modules and reports
# what it found.
#
#   fuzz/run-fuzzer.sh BUILD_DIR SECONDS [CORPUS_DIR]
#
# BUILD_DIR holds the fuzz build (module_fuzzer, fuzz_seeds, orb!.mod);
# CORPUS_DIR (default $ORB_CORPUS_DIR) the real modules fetched by
# `make corpus`. The working corpus and the findings go under
# BUILD_DIR/fuzz-run. Environment: FUZZ_FORK=N runs N fuzzing processes,
# FUZZ_TIMEOUT the seconds one input may take (default 5; the largest
# upload a module can ask for plays in under 1 s), FUZZ_MAX_LEN
# the largest input in bytes (default 1 MiB).
# Exits non-zero when the fuzzer found a crash, a timeout, a leak or an
# out-of-memory input.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS [CORPUS_DIR]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
seconds="$2"
real="${3:-${ORB_CORPUS_DIR:-}}"
fuzzer="$build/fuzz/module_fuzzer"
[[ -x "$fuzzer" ]] || { echo "run-fuzzer: $fuzzer is not built" >&2; exit 2; }

run="$build/fuzz-run"
findings="$run/findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run/corpus" "$run/seeds" "$findings"

# Seeds: the modules the player's tests build, the show's module, the
# real modules, and the inputs of earlier findings.
"$build/fuzz/fuzz_seeds" "$run/seeds"
[[ -f "$build/orb!.mod" ]] && cp "$build/orb!.mod" "$run/seeds/orb.mod"
seed_dirs=("$run/seeds" "$here/tests/fixtures/fuzz")
if [[ -n "$real" ]] && compgen -G "$real/*.mod" >/dev/null; then
  seed_dirs+=("$real")
else
  echo "run-fuzzer: no real modules in '${real}' (make corpus fetches them); fuzzing from the built seeds only" >&2
fi

options=(
  -max_total_time="$seconds"
  -max_len="${FUZZ_MAX_LEN:-1048576}"
  -timeout="${FUZZ_TIMEOUT:-5}"
  -rss_limit_mb=2048
  -malloc_limit_mb=2048
  -dict="$here/fuzz/mod.dict"
  -artifact_prefix="$findings/"
  -print_final_stats=1
)
[[ -n "${FUZZ_FORK:-}" ]] && options+=(-fork="$FUZZ_FORK")

echo "run-fuzzer: fuzzing for $seconds s; corpus $run/corpus, findings $findings" >&2
status=0
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
  "$fuzzer" "${options[@]}" "$run/corpus" "${seed_dirs[@]}" || status=$?

shopt -s nullglob
found=("$findings"/crash-* "$findings"/timeout-* "$findings"/leak-* "$findings"/oom-*)
if [[ ${#found[@]} -gt 0 ]]; then
  echo "" >&2
  echo "run-fuzzer: FAILED: the module fuzzer found ${#found[@]} input(s) that break the player:" >&2
  for f in "${found[@]}"; do echo "  $f" >&2; done
  echo "Reproduce with: $fuzzer FILE; minimise with: $fuzzer -minimize_crash=1 -runs=10000 FILE" >&2
  echo "Keep the minimised input in tests/fixtures/fuzz/ once the fault is fixed." >&2
  exit 1
fi
if [[ $status -ne 0 ]]; then
  echo "run-fuzzer: FAILED: the module fuzzer stopped with exit status $status and no finding (see above)" >&2
  exit 1
fi
rmdir "$findings" 2>/dev/null || true
echo "run-fuzzer: no findings in $seconds s" >&2
