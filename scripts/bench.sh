#!/usr/bin/env bash
# Builds the release preset and runs the side-by-side benchmarks, each pinned to one core, printing one
# table per program. Peers come from Debian's packages; add a peer as one more section below.
# Usage: scripts/bench.sh [core]   (default: the last core; choose one that other work leaves quiet)
set -euo pipefail
cd "$(dirname "$0")/.."
core=${1:-$(($(nproc) - 1))}

install_peer() {  # Debian packages of one peer, installed when missing
  local missing=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

run() {  # one program, pinned, one thread
  echo
  echo "== $*"
  OMP_NUM_THREADS=1 taskset -c "$core" "$@"
}

scripts/setup.sh
# Every peer is installed before the configure, which builds a peer's program only when it finds the peer.
install_peer librsb-dev libsuperlu-dev libopenblas-dev

cmake --preset release >/dev/null
cmake --build --preset release -j 8
bin=build/release/bench

# Brellis alone: sparse right-hand sides against the dense solve, and whole plug-in calls.
run "$bin/solve_ratios"
if [ -x "$bin/plugins/plugin_call_bench" ]; then run "$bin/plugins/plugin_call_bench"; fi

# librsb: triangular solves and elementary operations.
run "$bin/peers/rsb_side_by_side"

# MUMPS: the Cholesky and LU factorizations on one METIS order, with the built-in kernels and with
# BRELLIS_BLAS.
scripts/bench_cholesky.sh "$core"

# SuperLU: the LU factorization, on OpenBLAS with one thread.
run env OPENBLAS_NUM_THREADS=1 "$bin/peers/lu_superlu_peer"
