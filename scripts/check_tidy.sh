#!/usr/bin/env bash
# Runs clang-tidy 14 with .clang-tidy over the library, the readers, the tool, mexhost, the plug-ins and the
# Python core, from the compile commands of a build folder (default build/release); fails on any finding.
# Skipped (with a message, status 0) where clang-tidy 14, for which the checks are tuned, is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if ! command -v run-clang-tidy-14 >/dev/null 2>&1; then
  echo "check_tidy: skipped, clang-tidy 14 is not installed (Debian: apt-get install clang-tidy-14)"
  exit 0
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check_tidy: $build/compile_commands.json is missing: configure that build first" >&2
  exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" "$PWD/(library|formats|frontends|tools|mexhost|MATLAB|python/src)/" >"$log" 2>&1 || true
if grep -q "warning:\|error:" "$log"; then
  echo "check_tidy: clang-tidy findings:" >&2
  grep -A3 "warning:\|error:" "$log" >&2
  exit 1
fi
echo "check_tidy: no findings"
