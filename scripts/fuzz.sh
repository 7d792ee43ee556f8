#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each on a copy of its seed corpus for FUZZ_SECONDS seconds
# (default 60; a long run is FUZZ_SECONDS=3600 scripts/fuzz.sh); fails on any crash, leak or sanitizer
# report. Then the Python boundary's randomised driver (python/tests/fuzz_boundary.py) runs as long, with
# a seed from the clock (FUZZ_SEED fixes it), on the release build's package (built here if missing),
# since the fuzz build's sanitizers leave the package out.
# FUZZ_CORES="7 8 9 10 11 12 13 14" runs them all side by side instead, each pinned to one of those
# cores (as many cores as targets and the driver), with each one's output in build/fuzz/logs/<name>.log.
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
if [ "${#cores[@]}" -gt 0 ] && [ "${#cores[@]}" -le "$(wc -w <<< "$targets")" ]; then
  echo "FUZZ_CORES names ${#cores[@]} cores for $(wc -w <<< "$targets") targets and the Python driver" >&2
  exit 1
fi

python_build=build/release
if [ ! -d "$python_build/python/brellis" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target brellis_python
fi
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$python_build/CMakeCache.txt")
seed=${FUZZ_SEED:-$(date +%s)}

# fuzz_python [core]: the Python boundary's driver, pinned to the core if one is given.
fuzz_python() {
  local pin=()
  if [ $# -gt 0 ]; then
    pin=(taskset -c "$1")
  fi
  PYTHONPATH="$python_build/python" ${pin[@]+"${pin[@]}"} "$python" python/tests/fuzz_boundary.py \
    --seed "$seed" --seconds "$seconds"
}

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
  echo "== fuzz_boundary: ${seconds}s"
  if ! fuzz_python; then
    echo "== fuzz_boundary FAILED; its output names the case and how to replay it" >&2
    failed=1
  fi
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
echo "== fuzz_boundary: ${seconds}s on core ${cores[$k]}, output in $logs/fuzz_boundary.log"
fuzz_python "${cores[$k]}" > "$logs/fuzz_boundary.log" 2>&1 &
running[fuzz_boundary]=$!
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
echo "== fuzz_boundary"
grep '^fuzz_boundary:' "$logs/fuzz_boundary.log" || true
exit "$failed"
