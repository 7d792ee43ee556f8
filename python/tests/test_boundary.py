"""SciPy input as SciPy reads it: repeated entries summed, and broken arrays refused before SciPy touches them."""

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from conftest import assert_unchanged, random_lower, snapshot


def with_repeats(A, seed=0):
    """A as CSC whose every third entry is split in two stored copies (SciPy reads their sum), rows
    shuffled within columns."""
    A = sp.coo_matrix(A)
    rng = np.random.default_rng(seed)
    split = np.arange(A.nnz) % 3 == 0
    part = rng.uniform(0.2, 0.8, split.sum())
    rows = np.concatenate([A.row, A.row[split]])
    cols = np.concatenate([A.col, A.col[split]])
    data = np.concatenate([A.data, np.zeros(split.sum())])
    data[np.flatnonzero(split)] *= part
    data[A.nnz:] = A.data[split] * (1 - part)
    order = np.lexsort((rng.permutation(rows.size), cols))
    counts = np.bincount(cols, minlength=A.shape[1])
    indptr = np.concatenate([[0], np.cumsum(counts)]).astype(np.int32)
    R = sp.csc_matrix((data[order], rows[order].astype(np.int32), indptr), shape=A.shape)
    assert not R.has_canonical_format
    return R


def doubled_entry():
    """[[2, 0], [0, 1]] with (0, 0) stored as 1 and 1."""
    return sp.csc_matrix((np.array([1.0, 1.0, 1.0]), np.array([0, 0, 1]), np.array([0, 2, 3])), shape=(2, 2))


def spd_matrix(n, seed):
    rng = np.random.default_rng(seed)
    B = sp.random(n, n, density=0.08, random_state=rng)
    return (B @ B.T + sp.eye(n) * n).tocsc()


SOLVERS = [
    # The split copies sum to their mirror's value only to rounding, which the symmetry check refuses.
    ("Cholesky", lambda A, b: brellis.Cholesky(A, triangle="upper").solve(b)),
    ("LU", lambda A, b: brellis.LU(A).solve(b)),
    ("QR", lambda A, b: brellis.QR(A).solve(b)),
    ("solve", brellis.solve),
]


@pytest.mark.parametrize("name, solver", SOLVERS, ids=[s[0] for s in SOLVERS])
@pytest.mark.parametrize("make", [doubled_entry, lambda: with_repeats(spd_matrix(60, 3))], ids=["2x2", "60x60"])
def test_repeated_entries_are_summed_as_scipy_reads_them(name, solver, make):
    A = make()
    before = snapshot(A)
    b = np.random.default_rng(1).standard_normal(A.shape[0])
    x = solver(A, b)
    dense = A.toarray()  # SciPy sums the copies
    assert np.linalg.norm(dense @ x - b) <= 1e-12 * np.linalg.norm(dense, 1) * np.linalg.norm(x)
    assert_unchanged(before, A)


def repeated_column(n, rows, values):
    return sp.csc_matrix((np.array(values), np.array(rows), np.array([0, len(rows)])), shape=(n, 1))


TRIANGULAR = [
    ("lsolve", lambda L, b: brellis.lsolve(L, b), lambda L: L),
    ("ltsolve", lambda L, b: brellis.ltsolve(L, b), lambda L: L.T),
    ("usolve", lambda L, b: brellis.usolve(L.T.tocsc(), b), lambda L: L.T),
    ("Triangular.solve", lambda L, b: brellis.Triangular(L).solve(b), lambda L: L),
    ("Triangular.solve_transposed", lambda L, b: brellis.Triangular(L).solve_transposed(b), lambda L: L.T),
]


@pytest.mark.parametrize("name, solve, system", TRIANGULAR, ids=[t[0] for t in TRIANGULAR])
def test_a_sparse_right_hand_side_with_a_repeated_entry_is_summed(name, solve, system):
    L = sp.csc_matrix([[1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
    b = repeated_column(3, [0, 0], [0.5, 0.5])
    x = solve(L, b).toarray().ravel()
    np.testing.assert_allclose(system(L).toarray() @ x, [1.0, 0.0, 0.0])


def test_a_triangular_matrix_with_repeated_entries_below_its_diagonal_is_summed():
    L = random_lower(40, seed=5)
    G = with_repeats(L, seed=2)
    G.indices, G.data = G.indices.copy(), G.data.copy()
    # Keep the layout the solver needs: the diagonal first in every column.
    for j in range(40):
        start, end = G.indptr[j], G.indptr[j + 1]
        rows = G.indices[start:end]
        first = np.flatnonzero(rows == j)[0]
        for arr in (G.indices, G.data):
            arr[start], arr[start + first] = arr[start + first], arr[start]
    b = np.arange(40.0)
    for x in (brellis.lsolve(G, b), brellis.Triangular(G).solve(b)):
        np.testing.assert_allclose(L @ x, b, rtol=1e-12, atol=1e-12)


def test_an_update_with_a_repeated_entry_adds_the_summed_vector():
    A = sp.csc_matrix(np.array([[4.0, 1.0], [1.0, 3.0]]))
    F = brellis.Cholesky(A, order=0)
    F.update(repeated_column(2, [1, 0, 1], [0.25, 1.0, 0.25]))
    w = np.array([1.0, 0.5])
    np.testing.assert_allclose((F.L @ F.L.T).toarray(), A.toarray() + np.outer(w, w), rtol=1e-14)


def broken(fmt, **arrays):
    """A 3x3 identity in the given format with some of its arrays replaced, past SciPy's checks."""
    A = sp.identity(3, format=fmt)
    for name, value in arrays.items():
        setattr(A, name, np.asarray(value, dtype=np.float64 if name == "data" else np.int32))
    return A


ONE_BY_ONE = broken("csc", indptr=[0, 1], indices=[-1], data=[1.0])
ONE_BY_ONE._shape = (1, 1)

BROKEN = [
    (ONE_BY_ONE, "row indices must lie in 0 .. 0"),
    (broken("csr", indices=[0, 1000, 2]), "column indices must lie in 0 .. 2"),
    (broken("csr", indptr=[0, 2, 1, 3]), "row pointers must never decrease"),
    (broken("csr", indptr=[0, 1, 2, 9]), "only 3 entries are stored"),
    (broken("coo", row=[0, 7, 2]), "row indices must lie in 0 .. 2"),
    (broken("coo", col=[0, 1]), "column indices must be integers, one for each value"),
    (broken("bsr", indices=[0, 5, 2]), "column indices must lie in 0 .. 2"),
]

# The triangular solves check a CSC matrix's rows by their layout, which may be what it lacks first.
LAYOUT = "|required layout"
CALLS = [
    ("solve", lambda A: brellis.solve(A, np.ones(A.shape[0])), ""),
    ("Cholesky", brellis.Cholesky, ""),
    ("LU", brellis.LU, ""),
    ("QR", brellis.QR, ""),
    ("lsolve", lambda A: brellis.lsolve(A, np.ones(A.shape[0])), LAYOUT),
    ("Triangular", brellis.Triangular, LAYOUT),
    ("min_degree", brellis.min_degree, ""),
    ("etree", brellis.etree, ""),
    ("dm_decompose", brellis.dm_decompose, ""),
    ("print_matrix", brellis.print_matrix, ""),
]


@pytest.mark.parametrize("A, reason", BROKEN, ids=[r for _, r in BROKEN])
@pytest.mark.parametrize("name, call, or_layout", CALLS, ids=[c[0] for c in CALLS])
def test_broken_arrays_are_refused_before_scipy_reads_them(A, reason, name, call, or_layout):
    with pytest.raises(ValueError, match=reason.replace(".", r"\.") + or_layout):
        call(A)


RIGHT_HAND_SIDES = [
    ("lsolve", lambda b: brellis.lsolve(sp.identity(3, format="csc"), b)),
    ("Triangular", lambda b: brellis.Triangular(sp.identity(3, format="csc")).solve(b)),
    ("LU.solve", lambda b: brellis.LU(sp.identity(3, format="csc")).solve(b)),
    ("update", lambda w: brellis.Cholesky(sp.identity(3, format="csc")).update(w)),
]


@pytest.mark.parametrize("name, call", RIGHT_HAND_SIDES, ids=[c[0] for c in RIGHT_HAND_SIDES])
def test_a_broken_sparse_right_hand_side_is_refused(name, call):
    b = sp.csr_matrix(np.ones((3, 1)))
    b.indices = np.array([0, 1000, 0], dtype=np.int32)
    with pytest.raises(ValueError, match=r"column indices must lie in 0 \.\. 0"):
        call(b)
