#!/usr/bin/env bash
# Sets up, checks the sources' layout, builds and runs every test: g++ with the hardening the plug-ins
# ship with (its compile commands then feed the static checks), clang, and clang
# under the address and undefined-behaviour sanitizers (the Python package is tested in the first two, its
# interpreter being uninstrumented); the Python package installed with pip; then the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The sources' layout first: it takes seconds.
scripts/check_format.sh
jobs=$(nproc)
for preset in release clang asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    scripts/check_tidy.sh build/release
  fi
done
echo "== pip"
scripts/pip_check.sh
# Half a minute a target keeps the whole run within half an hour on two cores; longer runs are fuzz.sh's.
if [ -x scripts/fuzz.sh ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh
fi
