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
