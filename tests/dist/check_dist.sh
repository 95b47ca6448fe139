#!/usr/bin/env bash
# The files installed beside the programs, checked by the tools that read
# them: the manual pages render without a warning, the desktop entry and
# the AppStream metadata validate. Exit 77 (skipped) when a tool is missing.
set -uo pipefail
dist=$1
for tool in man desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done
status=0
for page in "$dist/orb.6" "$dist/modplay.1"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    echo "$page: $warnings" >&2
    status=1
  fi
done
desktop-file-validate "$dist/orb.desktop" || status=1
appstreamcli validate --pedantic --no-net "$dist/io.github.vexa.orb.metainfo.xml" || status=1
exit $status
