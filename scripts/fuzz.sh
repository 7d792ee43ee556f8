#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each on a copy of its seed corpus for FUZZ_SECONDS seconds
# (default 60: five targets keep the whole test run near a quarter of an hour on two cores; a long run is
# FUZZ_SECONDS=3600 scripts/fuzz.sh); fails on any crash, leak or sanitizer report.
# FUZZ_CORES="10 11 12 13 14" runs the targets side by side instead, each pinned to one of those cores
# (as many cores as targets), with each target's output in build/fuzz/logs/<name>.log.
# Seeds of <name>_fuzz: fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
read -r -a cores <<< "${FUZZ_CORES:-}"

cmake --preset fuzz
cmake --build --preset fuzz

# The seeds are copied so that a run's corpus growth never lands in the repository.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
logs=build/fuzz/logs
mkdir -p "$artifacts" "$logs"

targets=$(find build/fuzz/fuzz -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
if [ "${#cores[@]}" -gt 0 ] && [ "${#cores[@]}" -lt "$(wc -w <<< "$targets")" ]; then
  echo "FUZZ_CORES names ${#cores[@]} cores for $(wc -w <<< "$targets") targets" >&2
  exit 1
fi

# fuzz_one <target> [core]: runs one target on a copy of its seeds, pinned to the core if one is given.
fuzz_one() {
  local target=$1 name corpus seeds pin=()
  if [ $# -gt 1 ]; then
    pin=(taskset -c "$2")
  fi
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name%_fuzz}"
  if [ -d "$seeds" ]; then
    cp -R "$seeds/." "$corpus/"
  fi
  ${pin[@]+"${pin[@]}"} "$target" -max_total_time="$seconds" -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$corpus"
}

failed=0
if [ "${#cores[@]}" -eq 0 ]; then
  for target in $targets; do
    name=$(basename "$target")
    echo "== $name: ${seconds}s"
    if ! fuzz_one "$target"; then
      echo "== $name FAILED; the failing input is in $artifacts/" >&2
      failed=1
    fi
  done
  exit "$failed"
fi

declare -A running
k=0
for target in $targets; do
  name=$(basename "$target")
  echo "== $name: ${seconds}s on core ${cores[$k]}, output in $logs/$name.log"
  fuzz_one "$target" "${cores[$k]}" > "$logs/$name.log" 2>&1 &
  running[$name]=$!
  k=$((k + 1))
done
for name in "${!running[@]}"; do
  if ! wait "${running[$name]}"; then
    echo "== $name FAILED; see $logs/$name.log, the failing input is in $artifacts/" >&2
    failed=1
  fi
done
# Coverage and features when the seeds were read and when the run ended, and the run's totals.
for target in $targets; do
  name=$(basename "$target")
  echo "== $name"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec)' "$logs/$name.log" || true
done
exit "$failed"
