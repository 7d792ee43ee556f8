#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each on a copy of its seed corpus for FUZZ_SECONDS seconds
# (default 60: five targets keep the whole test run near a quarter of an hour on two cores; a long run is
# FUZZ_SECONDS=3600 scripts/fuzz.sh); fails on any crash, leak or sanitizer report.
# Seeds of <name>_fuzz: fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz
cmake --build --preset fuzz

# The seeds are copied so that a run's corpus growth never lands in the repository.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

targets=$(find build/fuzz/fuzz -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi

failed=0
for target in $targets; do
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name%_fuzz}"
  if [ -d "$seeds" ]; then
    cp -R "$seeds/." "$corpus/"
  fi
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -detect_leaks=1 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus"; then
    echo "== $name FAILED; the failing input is in $artifacts/" >&2
    failed=1
  fi
done
exit "$failed"
