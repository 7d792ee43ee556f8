"""Many calls leave the reference counts of their inputs and the traced memory where they were."""

import gc
import sys
import tracemalloc

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from conftest import grid_laplacian, random_lower

L = random_lower(40, seed=8)
SPD = grid_laplacian(5)
B = sp.csc_matrix(np.eye(40, 2))
b = np.ones(40)

CALLS = {
    "lsolve dense": lambda: brellis.lsolve(L, b),
    "ltsolve sparse": lambda: brellis.ltsolve(L, B, order="sorted"),
    "triangular": lambda: brellis.Triangular(L).solve_transposed(B),
    "min_degree": lambda: brellis.min_degree(SPD),
    "dm_decompose": lambda: brellis.dm_decompose(L),
    "strong_components": lambda: brellis.strong_components(L),
    "cholesky": lambda: brellis.Cholesky(SPD).solve(np.ones(25)),
    "lu factors": lambda: (brellis.LU(L).L, brellis.LU(L).U),
    "qr": lambda: brellis.QR(SPD).solve(np.ones(25)),
    "refused": lambda: pytest.raises(ValueError, brellis.usolve, L, b),
}


@pytest.mark.parametrize("name", CALLS)
def test_many_calls_keep_reference_counts_and_memory_flat(name):
    call = CALLS[name]
    inputs = (L, L.indptr, L.indices, L.data, SPD.indptr, B.indices, b)
    for _ in range(20):
        call()
    gc.collect()
    counts = [sys.getrefcount(x) for x in inputs]
    tracemalloc.start()
    for _ in range(200):
        call()
    gc.collect()
    first, _ = tracemalloc.get_traced_memory()
    for _ in range(400):
        call()
    gc.collect()
    later, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert [sys.getrefcount(x) for x in inputs] == counts
    assert later - first < 4096
