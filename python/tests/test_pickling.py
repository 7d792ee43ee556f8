"""Factor objects pickle by value: restored factors solve to the same bytes, in this process and in another."""

import multiprocessing
import pickle

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from conftest import grid_laplacian, random_unsymmetric

RNG = np.random.default_rng(4)
SPD_SMALL = grid_laplacian(6) + sp.eye(36, format="csc")
SPD_BANDED = grid_laplacian(50)  # in its natural order, dense enough for the factorization by supernodes
UNSYMMETRIC = random_unsymmetric(60, seed=3)


def cube_laplacian(k):
    """The 7-point Laplacian of a k-by-k-by-k grid, whose factors keep supernodes of many columns."""
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    I = sp.eye(k)
    return (sp.kron(sp.kron(T, I), I) + sp.kron(sp.kron(I, T), I) + sp.kron(sp.kron(I, I), T)).tocsc()


CUBE = cube_laplacian(12)
TALL = sp.random(50, 20, density=0.2, random_state=5, format="csc") + sp.eye(50, 20, format="csc")

FACTORS = {
    "Cholesky small": lambda: brellis.Cholesky(SPD_SMALL),
    "Cholesky by supernodes": lambda: brellis.Cholesky(SPD_BANDED, order=0),
    "Cholesky array input": lambda: brellis.Cholesky(sp.csc_array(SPD_SMALL)),
    "LU": lambda: brellis.LU(UNSYMMETRIC, tol=0.1),
    "Cholesky of a cube": lambda: brellis.Cholesky(CUBE),
    "LU of a cube, blocked": lambda: brellis.LU(CUBE, tol=0.1, method="blocked"),
    "QR tall": lambda: brellis.QR(TALL),
    "QR wide": lambda: brellis.QR(TALL.T.tocsc()),
}


def factors_of(F):
    names = {"Cholesky": ("L", "perm"), "LU": ("L", "U", "row_perm", "col_perm"), "QR": ("R", "col_perm")}
    return {name: getattr(F, name) for name in names[type(F).__name__]}


@pytest.mark.parametrize("name", FACTORS)
def test_a_restored_factorization_solves_to_the_same_bytes_and_has_the_same_factors(name):
    F = FACTORS[name]()
    G = pickle.loads(pickle.dumps(F))

    b = RNG.standard_normal((F.shape[0], 3))
    assert G.solve(b).tobytes() == F.solve(b).tobytes()
    assert G.solve(b[:, 0]).tobytes() == F.solve(b[:, 0]).tobytes()
    if isinstance(F, brellis.LU):
        assert G.solve(b, trans="T").tobytes() == F.solve(b, trans="T").tobytes()
    assert (G.shape, G.nnz, type(G)) == (F.shape, F.nnz, type(F))
    for attribute, value in factors_of(F).items():
        restored = factors_of(G)[attribute]
        assert type(restored) is type(value), attribute
        if sp.issparse(value):
            assert (restored != value).nnz == 0, attribute
        else:
            np.testing.assert_array_equal(restored, value)


def test_an_unpickled_right_hand_side_is_solved_as_any_other():
    # An unpickled float64 array carries a dtype object of its own, not NumPy's shared one.
    F = brellis.Cholesky(SPD_SMALL)
    b = pickle.loads(pickle.dumps(RNG.standard_normal((36, 2))))
    np.testing.assert_array_equal(F.solve(b), F.solve(np.array(b)))


def test_a_restored_cholesky_factorization_is_its_own_and_can_be_updated():
    F = brellis.Cholesky(SPD_SMALL)
    G = pickle.loads(pickle.dumps(F))
    w = np.zeros(36)
    w[F.perm] = F.L[:, 3].toarray().ravel()
    G.update(w)

    b = np.arange(36.0)
    x = G.solve(b)
    assert np.linalg.norm((SPD_SMALL + np.outer(w, w)) @ x - b) < 1e-12 * np.linalg.norm(b)
    # The original is untouched by the copy's update.
    assert np.linalg.norm(SPD_SMALL @ F.solve(b) - b) < 1e-12 * np.linalg.norm(b)


def damaged(F, field, value):
    state = F.__getstate__()
    records = list(state["records"])
    records[field] = value(records[field])
    state["records"] = tuple(records)
    return state


# Fields of the records: 5 perm_inv, 7 tree_parent, 8 col_starts, 10 lower, 14 analysis kind.
DAMAGE = [
    ("a field missing", lambda F: {**F.__getstate__(), "records": F.__getstate__()["records"][:-1]}, "fields"),
    ("a short array", lambda F: damaged(F, 7, lambda a: a[:-1]), "tree_parent: expected 36 entries"),
    ("an entry out of range", lambda F: damaged(F, 5, lambda a: a + 36), "perm_inv: an entry lies outside"),
    ("an index array missing", lambda F: damaged(F, 8, lambda a: None), "col_starts is missing"),
    ("a repeated entry", lambda F: damaged(F, 5, lambda a: np.where(a == 1, 0, a)), "perm_inv: not a permutation"),
    ("a cycle in the tree", lambda F: damaged(F, 7, lambda a: np.where(np.arange(36) == 20, 3, a)), "after its child"),
    ("pointers not those of L", lambda F: damaged(F, 8, lambda a: (a + np.arange(37)).astype(np.int32)), "not the column pointers"),
    ("64-bit indices", lambda F: damaged(F, 5, lambda a: a.astype(np.int64)), "entries of int32"),
    ("a broken matrix", lambda F: damaged(F, 10, lambda L: L[:2] + (L[2][::-1].copy(),) + L[3:]), "lower"),
    ("another kind of records", lambda F: damaged(F, 14, lambda kind: kind + 1), "another factorization"),
]


@pytest.mark.parametrize("make, message", [d[1:] for d in DAMAGE], ids=[d[0] for d in DAMAGE])
def test_damaged_records_are_refused_and_not_trusted(make, message):
    F = brellis.Cholesky(SPD_SMALL)
    state = make(F)
    G = brellis.Cholesky.__new__(brellis.Cholesky)
    with pytest.raises(ValueError, match=message):
        G.__setstate__(state)


def test_lu_records_are_not_taken_for_cholesky_records():
    state = brellis.LU(SPD_SMALL).__getstate__()
    with pytest.raises(ValueError, match="factor records"):
        brellis.Cholesky.__new__(brellis.Cholesky).__setstate__(state)


def _solve_in_worker(F, b):
    return F.solve(b)


def test_a_factorization_travels_to_another_process_and_solves_there_to_the_same_bytes():
    F = brellis.LU(UNSYMMETRIC)
    b = RNG.standard_normal(60)
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        x = pool.apply(_solve_in_worker, (F, b))
    assert x.tobytes() == F.solve(b).tobytes()
