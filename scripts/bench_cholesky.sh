#!/usr/bin/env bash
# The Cholesky and LU factorizations beside MUMPS on one METIS order, with the built-in dense kernels and
# with BRELLIS_BLAS, each run pinned to one core with one thread (both also on four threads, given four
# cores from the pinned one on). Peers come from Debian's packages.
# Usage: scripts/bench_cholesky.sh [core] [problem ...]   (problems as cholesky_peer_bench takes them;
#        with problems, the LU comparison runs its own default set)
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
cmake --build --preset release -j 8 --target cholesky_peer_bench lu_peer_bench
cmake -S . -B build/release-blas -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLIS_BLAS=ON \
  -DBRELLIS_BUILD_TESTS=OFF -DBRELLIS_BUILD_PYTHON=OFF >/dev/null
cmake --build build/release-blas -j 8 --target cholesky_peer_bench lu_peer_bench

for build in release release-blas; do
  echo
  echo "== $build"
  OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 taskset -c "$core" "build/$build/bench/cholesky_peer_bench" "$@"
done

# Four threads for both programs on four cores: Cholesky (and MUMPS's BLAS) beside one thread, then LU.
last=$((core + 3 < $(nproc) ? core + 3 : $(nproc) - 1))
first=$((last - 3 >= 0 ? last - 3 : 0))
echo
echo "== release: Cholesky on 4 threads"
OMP_NUM_THREADS=4 taskset -c "$first-$last" build/release/bench/cholesky_peer_bench --threads 4 "$@"
for build in release release-blas; do
  echo
  echo "== $build: LU"
  OMP_NUM_THREADS=1 taskset -c "$first-$last" "build/$build/bench/lu_peer_bench" --threads 4
done
