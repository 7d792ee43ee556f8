#!/usr/bin/env python3
"""Randomised inputs at the Python package's boundary, for a bounded time.

Every public function and factorization is called with matrices and right-hand sides drawn at random:
well-formed ones (CSC, CSR, COO, dense; repeated and unsorted entries; other index and value types;
views, read-only and byte-swapped arrays) and malformed ones (indices out of range, pointers that
fall, arrays of the wrong length, NaN and infinite values, wrong shapes and types). A call must
either return a result that the mathematics confirms (residuals, permutations, matchings, SciPy's
structural rank) or raise TypeError or ValueError (the package's named errors are ValueErrors);
it must leave its inputs unchanged, and never crash, hang or raise anything else.

The cases run in a worker process that reports each one before it runs, so that a crash names the
case; every case is drawn from its own generator (seed, index), so one case replays alone.

    PYTHONPATH=build/dev/python python3 python/tests/fuzz_boundary.py [--seed S] [--seconds T]
    PYTHONPATH=build/dev/python python3 python/tests/fuzz_boundary.py --seed S --case N
Exit status 0 when nothing was found, 1 with the finding and the command that replays it.
"""
import argparse
import os
import subprocess
import sys
import time
import traceback

import numpy as np
import scipy.sparse as sp
import scipy.sparse.csgraph as csgraph

PER_CASE_SECONDS = 30
ALLOWED = (TypeError, ValueError)


class Finding(Exception):
    """A result the mathematics refutes, a changed input or an error of the wrong kind."""


# ---- inputs ----------------------------------------------------------------------------------------

def square_values(rng, n, kind):
    """A dense n-by-n matrix: 'spd' (diagonally dominant symmetric), 'general' (diagonally dominant),
    'lower' or 'upper' (triangular with a nonzero diagonal), or 'any' (sparse, possibly singular)."""
    density = rng.uniform(0.05, 0.6)
    M = np.where(rng.random((n, n)) < density, rng.uniform(-1, 1, (n, n)), 0.0)
    if kind == "spd":
        M = M + M.T
        M[np.diag_indices(n)] = np.abs(M).sum(axis=1) + rng.uniform(0.5, 2, n)
    elif kind == "general":
        M[np.diag_indices(n)] = np.abs(M).sum(axis=1) + rng.uniform(0.5, 2, n)
    elif kind in ("lower", "upper"):
        M = np.tril(M) if kind == "lower" else np.triu(M)
        M[np.diag_indices(n)] = rng.uniform(1, 2, n) * rng.choice([-1, 1], n)
    return M


def stored(rng, M):
    """M in one of the forms the package takes, with the dense matrix SciPy reads it as."""
    form = rng.choice(["csc", "csc", "csr", "coo", "dense", "csc_array", "duplicates", "unsorted",
                       "int64", "float32", "int_values", "readonly", "byteswapped", "strided"])
    A = sp.csc_matrix(M)
    if form == "csr":
        return sp.csr_matrix(M)
    if form == "coo":
        return sp.coo_matrix(M)
    if form == "dense":
        return M.copy()
    if form == "csc_array" and hasattr(sp, "csc_array"):
        return sp.csc_array(M)
    if form == "duplicates" and A.nnz:
        # Each stored entry split in two parts stored side by side in its column.
        rows, cols, vals = sp.find(A)
        part = rng.uniform(-1, 2, vals.size)
        return sp.csc_matrix((np.concatenate([vals * part, vals * (1 - part)]),
                              (np.concatenate([rows, rows]), np.concatenate([cols, cols]))), shape=M.shape)
    if form == "unsorted":
        for j in range(A.shape[1]):
            s = slice(A.indptr[j], A.indptr[j + 1])
            order = rng.permutation(A.indptr[j + 1] - A.indptr[j])
            A.indices[s], A.data[s] = A.indices[s][order], A.data[s][order]
        A.has_sorted_indices = False
        return A
    if form == "int64":
        A.indices, A.indptr = A.indices.astype(np.int64), A.indptr.astype(np.int64)
        return A
    if form == "float32":
        return sp.csc_matrix(M.astype(np.float32))
    if form == "int_values":
        return sp.csc_matrix(np.round(M * 4).astype(np.int64))
    if form == "readonly":
        for array in (A.data, A.indices, A.indptr):
            array.flags.writeable = False
        return A
    if form == "byteswapped":
        A.data = A.data.astype(A.data.dtype.newbyteorder())
        return A
    if form == "strided":
        data = np.zeros(2 * A.nnz)
        data[::2] = A.data
        A.data = data[::2]
        return A
    return A


def read_as(A):
    """The dense matrix SciPy reads a stored input as (repeated entries added), at double precision."""
    if sp.issparse(A):
        return np.asarray(A.toarray(), dtype=np.float64)
    return np.asarray(A, dtype=np.float64)


def malformed(rng, A):
    """A sparse input broken in one of the ways SciPy's constructors do not check."""
    A = sp.csc_matrix(A, copy=True) if rng.random() < 0.8 else sp.csr_matrix(A, copy=True)
    n_minor = A.shape[0] if A.format == "csc" else A.shape[1]
    flaw = rng.choice(["index_negative", "index_beyond", "index_huge", "pointer_falls", "pointer_beyond",
                       "pointer_start", "short_indices", "nan", "inf", "shape_lie", "float_indices"])
    if flaw.startswith("index") and A.nnz:
        k = rng.integers(A.nnz)
        A.indices[k] = {"index_negative": -1, "index_beyond": n_minor, "index_huge": 2**31 - 1}[flaw]
    elif flaw == "pointer_falls" and len(A.indptr) > 2:
        A.indptr[1] = A.indptr[-1] + 1
    elif flaw == "pointer_beyond":
        A.indptr[-1] = A.nnz + 3
    elif flaw == "pointer_start":
        A.indptr[0] = 1
    elif flaw == "short_indices" and A.nnz:
        A.indices = A.indices[:-1]
    elif flaw in ("nan", "inf") and A.nnz:
        A.data = A.data.astype(np.float64)
        A.data[rng.integers(A.nnz)] = np.nan if flaw == "nan" else np.inf
    elif flaw == "shape_lie":
        # One line more than the pointers cover.
        A._shape = (A.shape[0], A.shape[1] + 1) if A.format == "csc" else (A.shape[0] + 1, A.shape[1])
    elif flaw == "float_indices":
        A.indices = A.indices.astype(np.float64)
    else:
        return A, None
    return A, flaw


def right_hand_side(rng, n):
    form = rng.choice(["1d", "1d", "column", "columns", "list", "wrong_length", "nan", "sparse", "int", "empty"])
    b = rng.uniform(-1, 1, n)
    if form == "column":
        return b.reshape(n, 1)
    if form == "columns":
        return rng.uniform(-1, 1, (n, int(rng.integers(1, 4))))
    if form == "list":
        return list(b)
    if form == "wrong_length":
        return rng.uniform(-1, 1, n + 1)
    if form == "nan" and n:
        b[rng.integers(n)] = np.nan
    if form == "sparse":
        return sp.csc_matrix(b.reshape(n, 1))
    if form == "int":
        return np.arange(n)
    if form == "empty":
        return np.zeros(0)
    return b


def snapshot(value):
    """The arrays an input holds, copied, to see that a call left it as it was."""
    if sp.issparse(value):
        return [np.array(a, copy=True) for a in (getattr(value, name, None) for name in ("data", "indices", "indptr",
                                                                                         "row", "col"))
                if a is not None]
    if isinstance(value, np.ndarray):
        return [value.copy()]
    if isinstance(value, list):
        return [list(value)]
    return []


def unchanged(before, value):
    after = snapshot(value)
    return len(before) == len(after) and all(
        np.array_equal(x, y, equal_nan=True) if isinstance(x, np.ndarray) else x == y for x, y in zip(before, after))


# ---- checks against the mathematics ----------------------------------------------------------------

def dense_rhs(b, n):
    """The right-hand side as an n-by-k float array, or None when it is not one the package must accept."""
    if sp.issparse(b):
        b = b.toarray()
    b = np.asarray(b, dtype=np.float64)
    if b.ndim == 1:
        b = b.reshape(-1, 1)
    return b if b.ndim == 2 and b.shape[0] == n and b.size else None


def require(holds, what):
    if not holds:
        raise Finding(what)


def checkable(M, b):
    """b as a dense block when M and b are finite and b is a right-hand side the package must take."""
    B = dense_rhs(b, M.shape[0])
    return B if B is not None and np.all(np.isfinite(B)) and np.all(np.isfinite(M)) else None


def check_solution(M, b, x, what):
    """x solves M x = b (M square, nonsingular and well conditioned by construction)."""
    B = checkable(M, b)
    if B is None:
        return
    X = np.asarray(x, dtype=np.float64).reshape(B.shape)
    residual = np.abs(M @ X - B).max()
    require(residual <= 1e-9 * (np.abs(M).sum(axis=1).max() * np.abs(X).max() + np.abs(B).max()),
            f"{what}: residual {residual:.3g}")


def check_least_squares(M, b, x, what):
    B = checkable(M, b)
    if B is None or np.linalg.matrix_rank(M) < min(M.shape):
        return
    X = np.asarray(x, dtype=np.float64).reshape(M.shape[1], -1)
    if M.shape[0] >= M.shape[1]:
        normal = np.abs(M.T @ (M @ X - B)).max()
        require(normal <= 1e-8 * (np.linalg.norm(M) ** 2 * np.abs(X).max() + np.linalg.norm(M) * np.abs(B).max()),
                f"{what}: A'(Ax - b) = {normal:.3g}")
    else:
        check = np.abs(M @ X - B).max()
        require(check <= 1e-8 * (np.linalg.norm(M) * np.abs(X).max() + np.abs(B).max()), f"{what}: |Ax - b| = {check:.3g}")
        # The minimum-norm solution lies in the row space of A.
        projection = np.linalg.lstsq(M.T, X, rcond=None)[0]
        require(np.abs(M.T @ projection - X).max() <= 1e-8 * (1 + np.abs(X).max()), f"{what}: not of minimum norm")


def is_permutation(p, n):
    p = np.asarray(p)
    return p.shape == (n,) and np.array_equal(np.sort(p), np.arange(n))


# ---- the calls -------------------------------------------------------------------------------------

def call_factorization(brellis, name, rng, A, M, b, shape_kind):
    if name == "Cholesky":
        F = brellis.Cholesky(A, order=int(rng.integers(0, 4)))
        if rng.random() < 0.3:
            w = rng.uniform(-0.1, 0.1, M.shape[0])
            F.update(w)
            M = M + np.outer(w, w)
        x = F.solve(b)
        if not np.all(np.isfinite(M)):
            return
        require(np.array_equal(M, M.T) and np.all(np.linalg.eigvalsh(M) > 0),
                "Cholesky factored a matrix that is not symmetric positive definite")
        check_solution(M, b, x, "Cholesky")
        L, p = F.L.toarray(), np.asarray(F.perm)
        require(is_permutation(p, M.shape[0]), "Cholesky perm is not a permutation")
        require(np.abs(L @ L.T - M[np.ix_(p, p)]).max() <= 1e-10 * (1 + np.abs(M).max()), "P A P' != L L'")
    elif name == "LU":
        F = brellis.LU(A, order=int(rng.integers(0, 4)), tol=float(rng.choice([1.0, 0.1])))
        x = F.solve(b)
        if shape_kind in ("spd", "general", "lower", "upper"):
            check_solution(M, b, x, "LU")
    elif name == "QR":
        F = brellis.QR(A, order=int(rng.integers(0, 4)))
        x = F.solve(b)
        check_least_squares(M, b, x, "QR")
    else:
        x = brellis.solve(A, b)
        if M.shape[0] == M.shape[1] and shape_kind in ("spd", "general", "lower", "upper"):
            check_solution(M, b, x, "solve")
        else:
            check_least_squares(M, b, x, "solve")


def call_triangular(brellis, name, rng, A, M, b, shape_kind):
    lower = shape_kind == "lower" if shape_kind in ("lower", "upper") else bool(rng.random() < 0.5)
    if name == "Triangular":
        T = brellis.Triangular(A, lower=lower)
        transposed = bool(rng.random() < 0.5)
        x = T.solve_transposed(b) if transposed else T.solve(b)
        used = M.T if transposed else M
        lower_used = lower != transposed
    else:
        x = getattr(brellis, name)(A, b)
        used = M.T if name in ("ltsolve", "utsolve") else M
        lower_used = name.startswith("l") != (name in ("ltsolve", "utsolve"))
        lower = name.startswith("l")
    triangle = np.tril(M) if lower else np.triu(M)
    if np.array_equal(triangle, M) and np.all(np.diag(M) != 0) and shape_kind in ("lower", "upper"):
        check_solution(used, b, x if not sp.issparse(x) else x.toarray(), f"{name} ({'lower' if lower_used else 'upper'})")


def call_structure(brellis, name, rng, A, M, b, shape_kind):
    m, n = M.shape
    if not np.all(np.isfinite(M)):
        M = read_as(A)
    pattern = sp.csc_matrix(M != 0)
    if name == "amd":
        code = int(rng.integers(0, 5))
        p = brellis.amd(A, code)
        if p is not None and code in (1, 2, 3):
            require(is_permutation(p, n), "amd is not a permutation")
    elif name == "etree":
        parent = np.asarray(brellis.etree(A))
        if m == n:
            require(parent.shape == (n,) and all(parent[i] == -1 or parent[i] > i for i in range(n)),
                    "etree: a parent that does not come later")
    elif name == "column_counts":
        counts = np.asarray(brellis.column_counts(A))
        require(counts.shape == (n,) and np.all(counts >= 1), "column counts below 1")
    elif name == "structural_rank":
        require(brellis.structural_rank(A) == csgraph.structural_rank(pattern), "structural rank differs from SciPy's")
    elif name == "max_transversal":
        result = brellis.max_transversal(A)
        col_match = np.asarray(result.col_match)
        matched = [(col_match[j], j) for j in range(n) if col_match[j] >= 0]
        require(all(M[i, j] != 0 for i, j in matched), "a matched pair that is no entry")
        require(len({i for i, _ in matched}) == len(matched), "a row matched twice")
        require(len(matched) == csgraph.structural_rank(pattern), "matching is not maximum")
    elif name == "strong_components":
        result = brellis.strong_components(A)
        p = np.asarray(result[0])
        require(is_permutation(p, n), "strong components: not a permutation")
    else:
        result = brellis.dmperm(A)
        p, q = np.asarray(result[0]), np.asarray(result[1])
        require(is_permutation(p, m) and is_permutation(q, n), "dmperm: not permutations")


def run_case(brellis, seed, index, announce):
    """One case, announced by its description before the call. Raises Finding."""
    rng = np.random.default_rng([seed, index])
    family = rng.choice(list(CALLS))
    call, names = CALLS[family]
    name = rng.choice(names)
    shape_kind = rng.choice(["spd", "general", "lower", "upper", "any", "rectangular", "empty"])
    n = int(rng.integers(1, 12))
    if shape_kind == "rectangular":
        M = square_values(rng, max(n, 2), "any")[: int(rng.integers(1, max(n, 2) + 1)), :]
        if rng.random() < 0.5:
            M = M.T.copy()
    elif shape_kind == "empty":
        M = np.zeros((int(rng.integers(0, 3)), int(rng.integers(0, 3))))
    else:
        M = square_values(rng, n, shape_kind)
    A = stored(rng, M)
    M = read_as(A)
    bad = None
    if rng.random() < 0.3 and sp.issparse(A):
        A, bad = malformed(rng, A)
        if bad in ("nan", "inf"):
            # A well-formed input whose values no result can be checked against.
            M = np.full(M.shape, np.nan)
    b = right_hand_side(rng, M.shape[0])
    description = (f"{name} on {shape_kind} {M.shape} as {type(A).__name__}" + (f", malformed: {bad}" if bad else "")
                   + f", b {type(b).__name__} {np.shape(b)}")
    announce(description)
    before_A, before_b = snapshot(A), snapshot(b)
    try:
        call(brellis, name, rng, A, M, b, shape_kind)
        require(bad in (None, "nan", "inf"), "a malformed input was accepted")
    except ALLOWED:
        pass
    except Finding as finding:
        raise Finding(f"{finding} ({description})") from finding
    except Exception as error:  # anything else is a fault of the boundary
        raise Finding(f"{type(error).__name__} instead of TypeError or ValueError: {error} ({description})") from error
    require(unchanged(before_A, A), f"the call changed its matrix ({description})")
    require(unchanged(before_b, b), f"the call changed its right-hand side ({description})")


CALLS = {
    "factorization": (call_factorization, ["Cholesky", "LU", "QR", "solve"]),
    "triangular": (call_triangular, ["lsolve", "usolve", "ltsolve", "utsolve", "Triangular"]),
    "structure": (call_structure, ["amd", "etree", "column_counts", "structural_rank", "max_transversal",
                                   "strong_components", "dmperm"]),
}


# ---- worker and supervisor -------------------------------------------------------------------------

def worker(seed, first, seconds, count, report):
    import brellis
    deadline = time.monotonic() + seconds
    index = first
    def announce(description):
        report.write(f"case {index} {description}\n")
        report.flush()

    while time.monotonic() < deadline and (count is None or index < first + count):
        try:
            run_case(brellis, seed, index, announce)
        except Finding as finding:
            report.write(f"finding {finding}\n{traceback.format_exc()}")
            report.flush()
            return 1
        index += 1
    report.write(f"finished {index - first}\n")
    report.flush()
    return 0


def supervise(seed, seconds, case):
    replay = f"{sys.executable} {os.path.abspath(__file__)} --seed {seed} --case"
    command = [sys.executable, os.path.abspath(__file__), "--worker", "--seed", str(seed), "--seconds", str(seconds)]
    if case is not None:
        command += ["--first", str(case), "--count", "1"]
    tool = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    last, described, ran, finding = None, "", 0, []
    started = time.monotonic()
    for line in tool.stdout:
        if line.startswith("case "):
            last, described = int(line.split()[1]), line.split(None, 2)[2].strip()
            started = time.monotonic()
        elif line.startswith("finished"):
            ran = int(line.split()[1])
        elif line.startswith("finding") or finding:
            finding.append(line)
        if time.monotonic() - started > PER_CASE_SECONDS:
            tool.kill()
            print(f"fuzz_boundary: case {last} ({described}) hung beyond {PER_CASE_SECONDS} s; replay: {replay} {last}")
            return 1
    status = tool.wait()
    if finding:
        print("fuzz_boundary: " + "".join(finding), end="")
        print(f"replay: {replay} {last}")
        return 1
    if status > 0:
        print(f"fuzz_boundary: the driver failed (status {status}, its error above) after case {last}")
        return 1
    if status != 0:
        print(f"fuzz_boundary: the interpreter died (status {status}) in case {last} ({described}); "
              f"replay: {replay} {last}")
        return 1
    print(f"fuzz_boundary: seed {seed}, {ran} cases, nothing found")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--case", type=int, default=None, help="replay one case of the seed")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--first", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, default=None, help=argparse.SUPPRESS)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    if args.worker:
        return worker(seed, args.first, args.seconds, args.count, sys.stdout)
    return supervise(seed, args.seconds, args.case)


if __name__ == "__main__":
    sys.exit(main())
