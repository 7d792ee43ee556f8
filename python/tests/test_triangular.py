"""Triangular solves against SciPy, for every input form, dense and sparse right-hand sides."""

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.sparse.linalg import spsolve_triangular

import brellis
from conftest import assert_unchanged, random_lower, random_upper, snapshot

N = 60

# (function, triangle the matrix is, whether the system is with its transpose)
SOLVES = [
    (brellis.lsolve, "lower", False),
    (brellis.usolve, "upper", False),
    (brellis.ltsolve, "lower", True),
    (brellis.utsolve, "upper", True),
]


def system_matrix(triangle, transposed, seed=1):
    G = random_lower(N, seed=seed) if triangle == "lower" else random_upper(N, seed=seed)
    return G, (G.T if transposed else G).tocsr()


@pytest.mark.parametrize("solve, triangle, transposed", SOLVES)
def test_dense_right_hand_sides_match_scipy(solve, triangle, transposed):
    G, M = system_matrix(triangle, transposed)
    rng = np.random.default_rng(2)
    for b in (rng.standard_normal(N), rng.standard_normal((N, 3))):
        before = snapshot(G, b)
        x = solve(G, b)
        assert x.shape == b.shape
        expected = spsolve_triangular(M, b, lower=(triangle == "lower") != transposed)
        np.testing.assert_allclose(x, expected, rtol=1e-12, atol=1e-12)
        assert_unchanged(before, G, b)


def dependency_order_holds(M, column_rows):
    """Every row stands before the rows that depend on it: entry (i, j) of M with i != j means x[i]
    needs x[j], so j must come first whenever both are in the pattern."""
    position = {r: k for k, r in enumerate(column_rows)}
    C = sp.coo_matrix(M)
    return all(position[j] < position[i] for i, j in zip(C.row, C.col)
               if i != j and i in position and j in position)


@pytest.mark.parametrize("solve, triangle, transposed", SOLVES)
def test_sparse_right_hand_sides_give_the_solution_pattern_in_dependency_order(solve, triangle, transposed):
    G, M = system_matrix(triangle, transposed, seed=3)
    B = sp.random(N, 2, density=0.05, format="csc", random_state=4) + sp.csc_matrix(
        ([1.0, -2.0], ([5, 40], [0, 1])), shape=(N, 2))
    before = snapshot(G, B)

    X = solve(G, B)

    assert sp.isspmatrix_csc(X) and X.shape == (N, 2)
    expected = spsolve_triangular(M, B.toarray(), lower=(triangle == "lower") != transposed)
    np.testing.assert_allclose(X.toarray(), expected, rtol=1e-12, atol=1e-12)
    for k in range(2):
        rows = X.indices[X.indptr[k]:X.indptr[k + 1]].tolist()
        assert len(set(rows)) == len(rows)
        assert set(np.flatnonzero(expected[:, k])) <= set(rows)
        assert dependency_order_holds(M, rows)
    assert_unchanged(before, G, B)


def test_sorted_order_sorts_each_column_and_keeps_the_values():
    L = random_lower(N, seed=5)
    B = sp.csc_matrix(([1.0], ([3], [0])), shape=(N, 1))
    X = brellis.lsolve(L, B)
    S = brellis.lsolve(L, B, order="sorted")
    assert S.has_sorted_indices and np.all(np.diff(S.indices) > 0)
    np.testing.assert_array_equal(S.toarray(), X.toarray())


def test_the_solve_order_of_a_small_system():
    # L(2,0) is the only off-diagonal entry; b has rows 0 and then 1: the search from row 1 runs last,
    # so its node comes first: 1, 0, 2.
    L = sp.csc_matrix(([1.0, 1.0, 1.0, 1.0], [0, 2, 1, 2], [0, 2, 3, 4]), shape=(3, 3))
    b = sp.csc_matrix(([1.0, 1.0], [0, 1], [0, 2]), shape=(3, 1))
    assert brellis.lsolve(L, b).indices.tolist() == [1, 0, 2]


def test_an_empty_sparse_right_hand_side_gives_an_empty_result():
    X = brellis.usolve(random_upper(N), sp.csc_matrix((N, 1)))
    assert X.shape == (N, 1) and X.nnz == 0


@pytest.mark.parametrize("convert", [
    lambda L: L.tocsr(),
    lambda L: L.tocoo(),
    lambda L: L.toarray(),
    lambda L: sp.csc_matrix(L, dtype=np.float32),
    lambda L: sp.csc_matrix((L.data, L.indices.astype(np.int64), L.indptr.astype(np.int64)), shape=L.shape),
    lambda L: sp.csc_array(L),
], ids=["csr", "coo", "dense", "float32", "int64", "csc_array"])
def test_every_input_form_gives_the_same_solution(convert):
    L = random_lower(N, seed=6)
    b = np.arange(N, dtype=float)
    np.testing.assert_allclose(brellis.lsolve(convert(L), b), brellis.lsolve(L, b), rtol=1e-5)


def test_a_sparse_array_right_hand_side_gives_a_sparse_array():
    X = brellis.lsolve(random_lower(N), sp.csc_array(sp.eye(N, 1)))
    assert isinstance(X, sp.csc_array)


def test_csc_input_is_viewed_without_copying():
    import tracemalloc

    n = 200_000
    L = sp.diags(np.full(n, 2.0), format="csc")
    L.indices = L.indices.astype(np.int32)
    L.indptr = L.indptr.astype(np.int32)
    b = np.ones(n)
    tracemalloc.start()
    brellis.lsolve(L, b)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    # The result (8n bytes) and small objects; a copy of L's arrays would add 16n more.
    assert peak < 8 * n + 16 * n // 2


def test_marks_of_the_sparse_solve_never_reach_the_callers_column_pointers():
    import threading

    L = random_lower(2000, density=0.01, seed=7)
    original = L.indptr.copy()
    B = sp.csc_matrix(np.ones((2000, 1)))
    seen_negative = []
    done = threading.Event()

    def reader():
        while not done.is_set():
            if L.indptr.min() < 0:
                seen_negative.append(True)

    thread = threading.Thread(target=reader)
    thread.start()
    for _ in range(20):
        brellis.lsolve(L, B)
    done.set()
    thread.join()
    assert not seen_negative
    np.testing.assert_array_equal(L.indptr, original)


@pytest.mark.parametrize("lower", [True, False])
def test_a_triangular_matrix_checked_once_solves_as_the_one_call_functions_do(lower):
    G = random_lower(N, seed=9) if lower else random_upper(N, seed=9)
    T = brellis.Triangular(G, lower=lower)
    direct, transposed = (brellis.lsolve, brellis.ltsolve) if lower else (brellis.usolve, brellis.utsolve)
    b = np.random.default_rng(10).standard_normal((N, 2))
    B = sp.random(N, 2, density=0.05, format="csc", random_state=11)
    np.testing.assert_array_equal(T.solve(b), direct(G, b))
    np.testing.assert_array_equal(T.solve_transposed(b), transposed(G, b))
    for order in ("solve", "sorted"):
        for mine, theirs in ((T.solve(B, order), direct(G, B, order)),
                             (T.solve_transposed(B, order), transposed(G, B, order))):
            np.testing.assert_array_equal(mine.indices, theirs.indices)
            np.testing.assert_array_equal(mine.data, theirs.data)


def test_a_triangular_matrix_keeps_its_own_copy_and_serves_threads_at_once():
    from concurrent.futures import ThreadPoolExecutor

    L = random_lower(500, density=0.02, seed=12)
    T = brellis.Triangular(L)
    expected_dense = T.solve(np.ones(500))
    B = sp.csc_matrix(np.eye(500, 3))
    expected = T.solve(B).toarray()
    L.data[:] = 0.0  # the object solves with its copy
    with ThreadPoolExecutor(4) as pool:
        sparse = list(pool.map(lambda _: T.solve(B).toarray(), range(16)))
        dense = list(pool.map(lambda _: T.solve(np.ones(500)), range(16)))
    for X in sparse:
        np.testing.assert_array_equal(X, expected)
    for x in dense:
        np.testing.assert_array_equal(x, expected_dense)
