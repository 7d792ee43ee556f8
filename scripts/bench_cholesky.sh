#!/usr/bin/env bash
# The Cholesky factorization beside MUMPS on one METIS order, with the built-in dense kernels and with
# BRELLIS_BLAS, each run pinned to one core with one thread. Peers come from Debian's packages.
# Usage: scripts/bench_cholesky.sh [core] [problem ...]   (problems as cholesky_peer_bench takes them)
set -euo pipefail
cd "$(dirname "$0")/.."
core=${1:-$(($(nproc) - 1))}
shift || true

missing=()
for p in libmumps-seq-dev libmetis-dev libopenblas-dev; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset release >/dev/null
cmake --build --preset release -j 8 --target cholesky_peer_bench
cmake -S . -B build/release-blas -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLIS_BLAS=ON \
  -DBRELLIS_BUILD_TESTS=OFF -DBRELLIS_BUILD_PYTHON=OFF >/dev/null
cmake --build build/release-blas -j 8 --target cholesky_peer_bench

for build in release release-blas; do
  echo
  echo "== $build"
  OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 taskset -c "$core" "build/$build/bench/cholesky_peer_bench" "$@"
done
