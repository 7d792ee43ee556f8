"""Brellis from Python beside the library called from C++ and beside SciPy, in one run, as ratios.

Run from the repository root after building the release preset, pinned to two cores:

    PYTHONPATH=build/release/python:build/release/python/bench \\
        taskset -c 2,3 /usr/bin/python3 python/bench/python_bench.py [--quick]

Tables: triangular solves (the package's one-call functions and its checked-once Triangular against the
library's own call and scipy.sparse.linalg.spsolve_triangular), LU against scipy.sparse.linalg.splu, two
threads solving at once against one, and the fill of the minimum degree ordering against SciPy's reverse
Cuthill-McKee.
"""

import argparse
import threading
import time
from pathlib import Path

import numpy as np
import scipy.io
import scipy.sparse as sp
from scipy.sparse.csgraph import reverse_cuthill_mckee
from scipy.sparse.linalg import splu, spsolve_triangular

import _bench_timing
import brellis

SHARED = Path("/work/shared/matrices")


def seconds(call, calls, batches=5):
    """The least time per call over a few batches."""
    best = float("inf")
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def interleaved(variants, calls, rounds=9):
    """The least time per call of each variant, measured in alternating rounds so that a change in the
    machine's load reaches every variant alike, each round starting with the next variant so that none
    always follows the same one (the first after another's large frees pays for fresh pages). A variant
    is (name, run(calls) -> seconds per call)."""
    best = {name: float("inf") for name, _ in variants}
    for r in range(rounds):
        for name, run in variants[r % len(variants):] + variants[:r % len(variants)]:
            best[name] = min(best[name], run(calls))
    return best


def python_call(call):
    return lambda calls: seconds(call, calls, batches=1)


def calls_for(estimate):
    """Enough calls for a batch of about 20 ms."""
    return max(1, int(0.02 / max(estimate, 1e-7)))


def grid_laplacian(k):
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    I = sp.eye(k)
    return (sp.kron(I, T) + sp.kron(T, I)).tocsc()


def convection_diffusion(k):
    """An unsymmetric grid operator: the Laplacian plus an upwind first derivative."""
    D = sp.diags([-1.0, 1.0], [-1, 0], shape=(k, k))
    I = sp.eye(k)
    return (grid_laplacian(k) + 0.5 * (sp.kron(I, D) + sp.kron(D, I))).tocsc()


def convection_diffusion_3d(k):
    """The 7-point Laplacian on a k^3 grid plus 1.5 times a central first difference along each axis."""
    D = sp.diags([-1.75, 2.0, -0.25], [-1, 0, 1], shape=(k, k))
    I = sp.eye(k)
    return (sp.kron(sp.kron(D, I), I) + sp.kron(sp.kron(I, D), I) + sp.kron(sp.kron(I, I), D)).tocsc()


def shared_matrix(name):
    path = SHARED / f"{name}.mtx"
    return sp.csc_matrix(scipy.io.mmread(path)) if path.exists() else None


def table(title, header, rows):
    print(f"\n### {title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def timing_arrays(A):
    """The CSC arrays of A as the timing helper takes them: int32 indices, float64 values."""
    return (*A.shape, A.indptr.astype(np.int32), A.indices.astype(np.int32), A.data.astype(np.float64))


def triangular_rows(sizes):
    rows = []
    for k in sizes:
        L = brellis.Cholesky(grid_laplacian(k)).L  # a real factor: the grid under minimum degree
        n = L.shape[0]
        g = timing_arrays(L)
        T = brellis.Triangular(L)
        L_csr = L.tocsr()
        rng = np.random.default_rng(1)
        b = rng.standard_normal(n)
        calls = calls_for(_bench_timing.dense_solve(True, False, g, b, 10))
        t = interleaved([("C++", lambda k: _bench_timing.dense_solve(True, False, g, b, k)),
                         ("lsolve", python_call(lambda: brellis.lsolve(L, b))),
                         ("Triangular", python_call(lambda: T.solve(b)))], calls)
        c = t["C++"]
        scipy_time = seconds(lambda: spsolve_triangular(L_csr, b, lower=True), max(1, calls // 10), 3)
        rows.append([f"{n}", f"{L.nnz}", "dense b", f"{c * 1e6:.0f}", f"{t['lsolve'] / c:.2f}",
                     f"{t['Triangular'] / c:.2f}", f"{scipy_time / c:.1f}"])

        for label, entries in (("sparse b, 1 entry", 1), ("sparse b, n/100 entries", n // 100)):
            rows_of_b = rng.choice(n, entries, replace=False)
            B = sp.csc_matrix((np.ones(entries), (rows_of_b, np.zeros(entries, dtype=int))), shape=(n, 1))
            reach = T.solve(B).nnz
            bb = timing_arrays(B)
            calls = calls_for(_bench_timing.sparse_solve(True, g, bb, 10))
            t = interleaved([("C++", lambda k: _bench_timing.sparse_solve(True, g, bb, k)),
                             ("lsolve", python_call(lambda: brellis.lsolve(L, B))),
                             ("Triangular", python_call(lambda: T.solve(B)))], calls)
            c = t["C++"]
            dense_B = B.toarray()
            scipy_time = seconds(lambda: spsolve_triangular(L_csr, dense_B, lower=True), max(1, calls // 50), 3)
            rows.append([f"{n}", f"{L.nnz}", f"{label} (reach {reach})", f"{c * 1e6:.1f}", f"{t['lsolve'] / c:.2f}",
                         f"{t['Triangular'] / c:.2f}", f"{scipy_time / c:.1f}"])
    return rows


def lu_rows(matrices):
    """Each side at its defaults (the package's tol 0.1 on its ordering; splu's threshold 1 on its own
    column ordering), then like with like at each threshold: brellis at tol 1 against splu's default,
    and brellis's default against splu with diag_pivot_thresh=0.1. Times interleaved, least of rounds."""
    rows = []
    for name, A in matrices:
        b = A @ np.ones(A.shape[0])
        t = interleaved([("brellis", python_call(lambda: brellis.LU(A))),
                         ("brellis tol 1", python_call(lambda: brellis.LU(A, tol=1.0))),
                         ("columns", python_call(lambda: brellis.LU(A, method="columns"))),
                         ("splu", python_call(lambda: splu(A))),
                         ("splu 0.1", python_call(lambda: splu(A, diag_pivot_thresh=0.1)))], 1, rounds=10)
        F, S = brellis.LU(A), splu(A)
        solve_b = seconds(lambda: F.solve(b), calls_for(1e-3))
        solve_s = seconds(lambda: S.solve(b), calls_for(1e-3))
        residual = np.linalg.norm(A @ F.solve(b) - b) / np.linalg.norm(b)
        rows.append([name, f"{A.shape[0]}", f"{A.nnz}", f"{F.L.nnz + F.U.nnz}", f"{S.L.nnz + S.U.nnz}",
                     f"{t['brellis'] / t['splu']:.2f}", f"{t['brellis tol 1'] / t['splu']:.2f}",
                     f"{t['brellis'] / t['splu 0.1']:.2f}", f"{t['columns'] / t['splu']:.2f}",
                     f"{solve_b * 1e6:.0f}", f"{solve_b / solve_s:.2f}", f"{residual:.1e}"])
    return rows


def cholesky_fill(A):
    return int(brellis.column_counts(sp.triu(A).tocsc()).sum())


def metis_fill(A):
    """The fill under METIS's ordering, where the library was built with it; None otherwise."""
    try:
        p = brellis.Cholesky(A, ordering="metis").perm
    except ValueError:
        return None
    return cholesky_fill(A[p][:, p])


def fill_rows(matrices):
    rows = []
    for name, A in matrices:
        p = brellis.min_degree(A)
        r = reverse_cuthill_mckee(A.tocsr(), symmetric_mode=True)
        natural, min_degree, rcm = cholesky_fill(A), cholesky_fill(A[p][:, p]), cholesky_fill(A[r][:, r])
        metis = metis_fill(A)
        rows.append([name, f"{A.shape[0]}", f"{natural}", f"{rcm}", f"{min_degree}", f"{min_degree / rcm:.2f}",
                     "-" if metis is None else f"{metis / rcm:.2f}"])
    return rows


def concurrent_rows(orders):
    """Two threads each solving with 8 right-hand sides against one thread doing the same, for lsolve
    (which checks the matrix on every call, without the GIL) and for the library's solve alone (the
    checked matrix made once): the ratio near 1 when nothing holds the GIL for long."""
    rows = []
    for n in orders:
        L = sp.tril(sp.random(n, n, density=19.0 / n, random_state=np.random.default_rng(1)), k=-1) + sp.eye(n)
        L = L.tocsc()
        L.sort_indices()
        b = np.random.default_rng(0).standard_normal((n, 8))
        g = brellis._convert.checked_csc(L, layout=brellis._convert.LOWER)
        copies = [brellis._convert.dense_columns(b) for _ in range(2)]
        runs = {"lsolve": lambda k: brellis.lsolve(L, b),
                "library solve": lambda k: brellis._core.solve_dense(False, g, copies[k])}

        def together(run, threads, calls):
            workers = [threading.Thread(target=lambda k=k: [run(k) for _ in range(calls)]) for k in range(threads)]
            start = time.perf_counter()
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            return time.perf_counter() - start

        for name, run in runs.items():
            calls = calls_for(seconds(lambda: run(0), 1, 1)) * 5
            t = interleaved([("one", lambda c: together(run, 1, c)), ("two", lambda c: together(run, 2, c))], calls)
            rows.append([f"{n}", f"{L.nnz}", name, f"{t['one'] / calls * 1e3:.2f}", f"{t['two'] / t['one']:.2f}"])
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small sizes only, to check the script runs")
    quick = parser.parse_args().quick
    grids = (100,) if quick else (100, 200)

    table("Triangular solves L x = b (L: Cholesky factor of a k-by-k grid under minimum degree); "
          "times against the library called from C++",
          ["n", "nnz(L)", "right-hand side", "C++ (us)", "lsolve / C++", "Triangular.solve / C++",
           "spsolve_triangular / C++"], triangular_rows(grids))

    unsymmetric = [(f"convection-diffusion {k}x{k}", convection_diffusion(k)) for k in grids]
    unsymmetric += [(f"convection-diffusion {k}^3", convection_diffusion_3d(k)) for k in ((12,) if quick else (20, 30))]
    unsymmetric += [(name, A) for name in ("ani4", "cyl2d1") if (A := shared_matrix(name)) is not None]
    table("LU (the package's default ordering, minimum degree on A+A' here; tol 0.1 unless said; blocked, and "
          "the column method) against splu (its default column ordering, approximate minimum degree of the "
          "columns; threshold 1 unless said); ratios brellis / SciPy",
          ["matrix", "n", "nnz(A)", "nnz(L+U) brellis", "nnz(L+U) splu", "factor time, defaults",
           "tol 1 / splu", "tol 0.1 / splu 0.1", "columns / splu", "LU.solve (us)", "solve time", "residual"],
          lu_rows(unsymmetric))

    table("Two threads each solving L X = B (8 right-hand sides) with one L, against one thread",
          ["n", "nnz(L)", "call", "one thread (ms per call)", "two threads / one"],
          concurrent_rows((20000,) if quick else (100000,)))

    spd = [(f"grid {k}x{k}", grid_laplacian(k)) for k in (grids + (50,))]
    spd += [(name, A) for name in ("g20", "bus1138", "airfoil2") if (A := shared_matrix(name)) is not None]
    table("Cholesky fill nnz(L): minimum degree (min_degree, code 1) against reverse Cuthill-McKee "
          "(METIS where the library has it)",
          ["matrix", "n", "natural", "RCM", "min degree", "min degree / RCM", "METIS / RCM"], fill_rows(spd))


if __name__ == "__main__":
    main()
