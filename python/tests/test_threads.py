"""Threads: the GIL is let go while the library computes, and factor objects shared between threads stay whole."""

import copy
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from conftest import grid_laplacian, random_lower


def test_python_threads_run_while_a_factorization_computes():
    # The natural-order LU of this grid takes a good tenth of a second, nearly all inside one library call.
    A = grid_laplacian(80)
    spent = []
    go = threading.Event()

    def factor():
        go.wait()
        start = time.perf_counter()
        brellis.LU(A, order=0)
        spent.append(time.perf_counter() - start)

    worker = threading.Thread(target=factor)
    longest_pause = 0.0
    worker.start()
    last = time.perf_counter()
    go.set()  # the factorization starts only once this loop is watching
    while worker.is_alive():
        now = time.perf_counter()
        longest_pause = max(longest_pause, now - last)
        last = now
    worker.join()
    # Holding the GIL through the call would stop this loop for the whole of it.
    assert longest_pause < spent[0] / 2


def run_together(*jobs):
    """Runs the jobs on threads of their own, started at once; re-raises the first failure."""
    failures = []
    start = threading.Barrier(len(jobs))

    def run(job):
        start.wait()
        try:
            job()
        except BaseException as failure:  # noqa: B902 - reported on the main thread
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(job,)) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


def modifications(F, count, first):
    """count vectors that fit the pattern of L (a scaled column of L, in A's numbering), whose updates
    walk long paths of the tree."""
    L = F.L
    vectors = []
    for j in range(first, first + count):
        w = np.zeros(L.shape[0])
        w[F.perm] = L[:, j].toarray().ravel() * 0.1
        vectors.append(w)
    return vectors


def test_updates_from_two_threads_give_the_factor_of_all_the_updates():
    A = grid_laplacian(40) + sp.eye(1600) * 0.5
    F = brellis.Cholesky(A)
    ours, theirs = modifications(F, 60, 0), modifications(F, 60, 100)
    run_together(lambda: [F.update(w) for w in ours], lambda: [F.update(w) for w in theirs])
    M = (A + sum(np.outer(w, w) for w in ours + theirs))[F.perm][:, F.perm]
    L = F.L
    assert abs(L @ L.T - M).max() < 1e-12 * abs(M).max()


def test_solves_and_reads_during_updates_see_the_matrix_before_or_after_each_update():
    A = grid_laplacian(30) + sp.eye(900) * 0.5
    F = brellis.Cholesky(A)
    w = modifications(F, 1, 0)[0] * 5
    # Many right-hand sides make each solve long enough for updates to happen during it; every
    # column is solved with the factor of one of the two matrices, never a half-updated one.
    B = np.random.default_rng(0).standard_normal((900, 16))
    done = threading.Event()
    solutions, factors = [], []

    def modify():
        for _ in range(100):
            F.update(w)
            F.downdate(w)
        done.set()

    def read():
        while not done.is_set():
            solutions.append(F.solve(B))
            if len(factors) < 20:
                factors.append(F.L)

    run_together(modify, read)
    for X in solutions:
        residuals = [A @ X - B, A @ X + np.outer(w, w @ X) - B]
        worst = np.minimum(*(np.linalg.norm(R, axis=0) for R in residuals))
        assert worst.max() < 1e-10 * np.linalg.norm(B, axis=0).min()
    W = sp.csc_matrix(w.reshape(-1, 1))
    permuted = [M[F.perm][:, F.perm] for M in (A, A + W @ W.T)]
    for L in factors:
        assert min(abs(L @ L.T - M).max() for M in permuted) < 1e-10


def test_a_copy_shares_no_factor_with_its_original():
    A = grid_laplacian(5) + sp.eye(25)
    F = brellis.Cholesky(A)
    try:
        G = copy.copy(F)
    except TypeError as refusal:  # refused as pickling is, in builds whose factors do not pickle
        assert "pickle" in str(refusal)
        return
    before = G.L.toarray()
    F.update(modifications(F, 1, 0)[0])
    np.testing.assert_array_equal(G.L.toarray(), before)


def test_every_kind_of_solve_on_one_triangular_matrix_runs_at_once_with_the_same_results():
    L = random_lower(300, density=0.05, seed=4)
    T = brellis.Triangular(L)
    rng = np.random.default_rng(2)
    dense = rng.standard_normal((300, 3))
    sparse = [sp.csc_matrix((np.ones(2), (rng.choice(300, 2, replace=False), [0, 0])), shape=(300, 1))
              for _ in range(20)]
    kinds = [lambda: T.solve(dense), lambda: T.solve_transposed(dense),
             lambda: [T.solve(b).toarray() for b in sparse],
             lambda: [T.solve_transposed(b).toarray() for b in sparse]]
    expected = [kind() for kind in kinds]
    results = [[] for _ in kinds]

    def repeat(k):
        return lambda: [results[k].append(kinds[k]()) for _ in range(30)]

    run_together(*[repeat(k) for k in range(len(kinds))], *[repeat(k) for k in range(len(kinds))])
    for k, runs in enumerate(results):
        for got in runs:
            np.testing.assert_array_equal(np.asarray(got), np.asarray(expected[k]))


FACTORED_SOLVES = [
    ("Cholesky", lambda A, b, t: brellis.Cholesky(A, threads=t).solve(b, threads=t)),
    ("LU", lambda A, b, t: brellis.LU(A, threads=t).solve(b, threads=t)),
    ("QR", lambda A, b, t: brellis.QR(A, threads=t).solve(b)),
    ("solve", lambda A, b, t: brellis.solve(A, b, threads=t)),
]


@pytest.mark.parametrize("name, solve", FACTORED_SOLVES, ids=[f[0] for f in FACTORED_SOLVES])
def test_every_thread_count_gives_the_same_bytes(name, solve):
    A = grid_laplacian(30) + sp.eye(900)
    b = np.random.default_rng(3).standard_normal((900, 3))
    one = solve(A, b, 1)
    assert np.linalg.norm(A @ one - b) < 1e-10 * np.linalg.norm(b)
    for t in (2, 4):
        assert solve(A, b, t).tobytes() == one.tobytes()


def test_the_module_setting_is_the_default_of_every_call():
    previous = brellis.set_threads(3)
    try:
        assert brellis.get_threads() == 3
        A = grid_laplacian(10) + sp.eye(100)
        np.testing.assert_array_equal(brellis.Cholesky(A).solve(np.ones(100)),
                                      brellis.Cholesky(A, threads=1).solve(np.ones(100)))
    finally:
        assert brellis.set_threads(previous) == 3
