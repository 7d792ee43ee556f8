"""Matrices the package tests share: random triangular factors, grids, SPD and unsymmetric systems."""

from pathlib import Path

import numpy as np
import pytest
import scipy.io
import scipy.sparse as sp

DATA = Path(__file__).resolve().parents[2] / "tests" / "data"


def fixture_matrix(name):
    """A Matrix Market fixture of the library's tests, as CSC."""
    return sp.csc_matrix(scipy.io.mmread(DATA / f"{name}.mtx"))


def random_lower(n, density=0.2, seed=0):
    """Lower triangular with its diagonal first in every column (CSC with sorted indices)."""
    rng = np.random.default_rng(seed)
    strict = sp.tril(sp.random(n, n, density=density, random_state=rng), k=-1)
    L = (strict + sp.diags(rng.uniform(1.0, 2.0, n))).tocsc()
    L.sort_indices()
    return L


def random_upper(n, density=0.2, seed=0):
    """Upper triangular with its diagonal last in every column."""
    return random_lower(n, density, seed).T.tocsc()


def grid_laplacian(k):
    """The 5-point Laplacian of a k-by-k grid: SPD, its natural order fills in badly."""
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    I = sp.eye(k)
    return (sp.kron(I, T) + sp.kron(T, I)).tocsc()


def random_unsymmetric(n, density=0.1, seed=0):
    rng = np.random.default_rng(seed)
    return (sp.random(n, n, density=density, random_state=rng) + sp.diags(rng.uniform(1.0, 2.0, n))).tocsc()


def snapshot(*objects):
    """Copies of every array inside the arguments, to check afterwards that nothing changed."""
    copies = []
    for obj in objects:
        if sp.issparse(obj):
            arrays = (getattr(obj, name, None) for name in ("indptr", "indices", "data", "row", "col"))
            copies.append([a.copy() for a in arrays if isinstance(a, np.ndarray)])
        else:
            copies.append([np.array(obj, copy=True)])
    return copies


def assert_unchanged(before, *objects):
    for old, new in zip(before, snapshot(*objects), strict=True):
        for a, b in zip(old, new):
            np.testing.assert_array_equal(a, b)


def assert_permutation(p, n):
    assert sorted(np.asarray(p).tolist()) == list(range(n))


@pytest.fixture
def spd():
    return grid_laplacian(6) + sp.eye(36, format="csc") * 0.5
