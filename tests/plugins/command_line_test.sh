#!/usr/bin/env bash
# The command-line host running the plug-ins on the example systems: results, and exit codes 1 and 2.
# Arguments: the host program, the plug-in directory, the examples directory.
set -u
host=$1 plugins=$2 examples=$3
failures=0

# expect CODE "EXPECTED OUTPUT" FUNCTION FILE... : runs the host and compares exit code and stdout (or,
# for a failed call, stderr's first line).
expect() {
  local code=$1 expected=$2 function=$3
  shift 3
  local files=()
  for f in "$@"; do files+=("$examples/$f"); done
  local out err status
  out=$("$host" --path "$plugins" "$function" "${files[@]}" 2>/tmp/command_line_test.$$)
  status=$?
  err=$(head -n 1 /tmp/command_line_test.$$)
  rm -f /tmp/command_line_test.$$
  local got=$out
  [ "$code" -eq 0 ] || got=$err
  if [ "$status" -ne "$code" ] || [ "$got" != "$expected" ]; then
    echo "FAIL: $function $*: exit $status (wanted $code)"
    echo "  got:      $(echo "$got" | tr '\n' '|')"
    echo "  expected: $(echo "$expected" | tr '\n' '|')"
    failures=$((failures + 1))
  fi
}

ones=$'%%MatrixMarket matrix array real general\n4 1\n1\n1\n1\n1'
expect 0 $'%%MatrixMarket matrix array real general\n4 1\n1\n2\n2\n1' bl_lsolve lower.mtx lower_rhs.mtx
expect 0 "$ones" bl_usolve upper.mtx upper_rhs.mtx
expect 0 "$ones" bl_ltsolve lower.mtx lower_transpose_rhs.mtx
expect 0 "$ones" bl_utsolve upper.mtx upper_transpose_rhs.mtx
# Sparse results list their entries in the order the solve computed them.
expect 0 $'%%MatrixMarket matrix coordinate real general\n6 1 3\n1 1 2\n3 1 -2\n5 1 0.5' \
  bl_lsolve chain_lower.mtx chain_rhs.mtx
expect 0 $'%%MatrixMarket matrix coordinate real general\n4 1 3\n3 1 1\n2 1 1\n1 1 -0.5' \
  bl_usolve upper.mtx upper_sparse_rhs.mtx

# A failed plug-in call: exit 1 with the plug-in's message.
expect 1 "matrix must be full" bl_ltsolve lower.mtx chain_rhs.mtx
expect 1 "Usage: x = bl_utsolve(U,b)" bl_utsolve upper.mtx
expect 1 "wrong dimension" bl_lsolve lower.mtx chain_rhs.mtx
expect 1 "matrix must be sparse" bl_usolve upper_rhs.mtx upper_rhs.mtx
# The host refusing before any call (no such plug-in, no such file): exit 2, a message of its own.
refused() {
  local err status=0
  err=$("$host" --path "$plugins" "$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 2 ] || [ "${err#mexhost: }" = "$err" ]; then
    echo "FAIL: $*: exit $status (wanted 2), stderr: $err"
    failures=$((failures + 1))
  fi
}
refused bl_nosuchsolve "$examples/lower.mtx" "$examples/lower_rhs.mtx"
refused bl_lsolve "$examples/lower.mtx" "$examples/no_such_file.mtx"

[ "$failures" -eq 0 ] && echo "command-line host: all cases passed"
exit $((failures > 0))
