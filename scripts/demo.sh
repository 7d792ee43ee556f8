#!/usr/bin/env bash
# Builds Brellis and runs the four triangular-solve plug-ins through the command-line host on the
# example systems in examples/, showing each system, its inputs and the solution.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

host=build/dev/mexhost/mexhost
plugins=build/dev/plugins

# The Matrix Market data lines of a file, without its header and comments.
show() {
  echo "  $1:"
  grep -v '^%' "$1" | sed 's/^/      /'
}

# solve TITLE FUNCTION MATRIX RHS
solve() {
  echo
  echo "== $1"
  show "$3"
  show "$4"
  echo "  x = $2(A,b) ->"
  "$host" --path "$plugins" "$2" "$3" "$4" | grep -v '^%' | sed 's/^/      /'
}

echo "Brellis plug-ins on the example systems (Matrix Market: a size line, then entries 'row col value'"
echo "for sparse matrices or one value per line for dense vectors; indices are 1-based)."
solve "L*x = b with a dense b (expect x = 1 2 2 1)" bl_lsolve examples/lower.mtx examples/lower_rhs.mtx
solve "U*x = b with a dense b (expect x = 1 1 1 1)" bl_usolve examples/upper.mtx examples/upper_rhs.mtx
solve "L'*x = b with a dense b (expect x = 1 1 1 1)" bl_ltsolve examples/lower.mtx examples/lower_transpose_rhs.mtx
solve "U'*x = b with a dense b (expect x = 1 1 1 1)" bl_utsolve examples/upper.mtx examples/upper_transpose_rhs.mtx
solve "L*x = b with a sparse b: only rows 1, 3 and 5 are reached, listed in solve order" \
  bl_lsolve examples/chain_lower.mtx examples/chain_rhs.mtx
solve "U*x = b with a sparse b: rows 3, 2, 1 in the order the solve computed them" \
  bl_usolve examples/upper.mtx examples/upper_sparse_rhs.mtx

echo
echo "== An argument error: L'*x = b refuses a sparse b (the host exits with status 1)"
"$host" --path "$plugins" bl_ltsolve examples/lower.mtx examples/chain_rhs.mtx || echo "  (exit status $?)"

# The library through the command-line tool: a look at each example matrix, a solve, and spy plots.
tool=build/dev/tools/brellis
plots=build/demo
mkdir -p "$plots"
echo
echo "== The brellis tool on the example matrices in examples/matrices/"
for m in spd_grid20 unsymmetric36 tall40x15 singular7; do
  echo
  echo "-- brellis info examples/matrices/$m.mtx"
  "$tool" info "examples/matrices/$m.mtx" | sed 's/^/   /'
done
for m in spd_grid20 unsymmetric36 tall40x15; do
  echo
  echo "-- brellis solve examples/matrices/$m.mtx   (b = A*ones, so x should be all ones)"
  "$tool" solve "examples/matrices/$m.mtx" | sed 's/^/   /'
done
echo
echo "-- brellis order examples/matrices/spd_grid20.mtx --code 1"
"$tool" order examples/matrices/spd_grid20.mtx --code 1 | sed 's/^/   /'
echo
"$tool" spy examples/matrices/spd_grid20.mtx -o "$plots/spd_grid20.svg" >/dev/null
"$tool" spy examples/matrices/spd_grid20.mtx --code 1 -o "$plots/spd_grid20_ordered.svg" >/dev/null
"$tool" spy examples/matrices/singular7.mtx --dm -o "$plots/singular7_blocks.svg" >/dev/null
"$tool" spy examples/matrices/unsymmetric36.mtx -o "$plots/unsymmetric36.svg" >/dev/null
echo "Spy plots written to $plots/: $(cd "$plots" && ls *.svg | tr '\n' ' ')"

echo
echo "== A C++ program using the library (examples/cpp/solve_example.cpp)"
build/dev/examples/cpp/solve_example | sed 's/^/   /'

echo
echo "== The Python package (examples/python/brellis_example.py)"
PYTHONPATH=build/dev/python /usr/bin/python3 examples/python/brellis_example.py | sed 's/^/   /'
