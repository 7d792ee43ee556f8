"""Each library allocation request of a call failing in turn: MemoryError (or, where only a trim
failed, the same result), and no block left live. Runs on the test build of the package, whose library
is bound to a failing allocator."""

import os
import pickle
import signal
import threading

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from brellis import _core

SPD = (sp.diags([-1.0, 4.0, -1.0], [-1, 0, 1], shape=(12, 12)) + sp.eye(12, k=5) + sp.eye(12, k=-5)).tocsc()
A = (sp.random(12, 12, density=0.3, random_state=1) + sp.eye(12) * 2).tocsc()
TALL = (sp.random(14, 6, density=0.4, random_state=2) + sp.eye(14, 6)).tocsc()
L = sp.tril(A).tocsc()
L.sort_indices()
B = sp.csc_matrix(np.eye(12, 2))
PATH = None


def fingerprint(result):
    """A comparable form of any result: arrays, sparse matrices, tuples of them."""
    if isinstance(result, tuple):
        return [fingerprint(r) for r in result]
    if sp.issparse(result):
        return result.toarray().tolist()
    return np.asarray(result).tolist()


OPERATIONS = {
    "ltsolve sparse": lambda: brellis.ltsolve(L, B),
    "triangular": lambda: brellis.Triangular(L).solve_transposed(B),
    "min_degree": lambda: brellis.min_degree(SPD, 1),
    "min_degree ata": lambda: brellis.min_degree(TALL, 2),
    "etree": lambda: brellis.etree(TALL, ata=True),
    "postorder": lambda: brellis.postorder(brellis.etree(SPD)),
    "column_counts": lambda: brellis.column_counts(TALL, ata=True),
    "max_transversal": lambda: brellis.max_transversal(A, seed=3),
    "strong_components": lambda: brellis.strong_components(A),
    "dm_decompose": lambda: brellis.dm_decompose(TALL),
    "cholesky": lambda: brellis.Cholesky(SPD).solve(np.ones(12)),
    "cholesky update": lambda: cholesky_updated(),
    "cholesky ordering": lambda: brellis.Cholesky(SPD, ordering=np.arange(12)[::-1]).solve(np.ones(12)),
    "lu": lambda: brellis.LU(A, tol=0.5).solve(np.ones(12)),
    "lu ordering": lambda: brellis.LU(A, ordering=np.arange(12)[::-1]).solve(np.ones(12)),
    "qr tall": lambda: brellis.QR(TALL).solve(np.ones(14)),
    "qr wide": lambda: brellis.QR(TALL.T).solve(np.ones(6)),
    "load_triplets": lambda: brellis.load_triplets(PATH),
    "cholesky restored": lambda: pickle.loads(PICKLED["cholesky"]).solve(np.ones(12)),
    "lu restored": lambda: pickle.loads(PICKLED["lu"]).solve(np.ones(12), trans="T"),
    "qr restored": lambda: pickle.loads(PICKLED["qr"]).solve(np.ones(14)),
}

# Pickled once, before any request is made to fail: restoring them is what is tested.
PICKLED = {"cholesky": pickle.dumps(brellis.Cholesky(SPD)), "lu": pickle.dumps(brellis.LU(A)),
           "qr": pickle.dumps(brellis.QR(TALL))}


def cholesky_updated():
    F = brellis.Cholesky(SPD)
    w = np.zeros(12)
    w[F.perm] = F.L[:, 0].toarray().ravel()
    F.update(w)
    return F.L


@pytest.fixture(autouse=True, scope="module")
def triplet_file(tmp_path_factory):
    global PATH
    PATH = tmp_path_factory.mktemp("triplets") / "m.txt"
    PATH.write_text("".join(f"{i} {(3 * i) % 7} {i + 1}\n" for i in range(9)))


@pytest.mark.parametrize("name", OPERATIONS)
def test_every_failed_request_raises_memory_error_and_frees_everything(name):
    operation = OPERATIONS[name]
    live = _core._live_blocks()
    _core._fail_allocation(0)
    expected = fingerprint(operation())
    requests = _core._allocation_requests()
    assert requests > 0 and _core._live_blocks() == live
    for k in range(1, requests + 1):
        _core._fail_allocation(k)
        try:
            result = operation()
        except MemoryError:
            pass
        else:
            # Only a failed trim of a finished result leaves the result standing.
            assert fingerprint(result) == expected, f"request {k} of {requests}"
            del result  # a result handed over without copying holds its library block
        finally:
            served = _core._failure_served()
            _core._fail_allocation(0)
        assert served, f"request {k} of {requests} was never made"
        assert _core._live_blocks() == live, f"blocks left live when request {k} of {requests} failed"


def test_an_interrupted_factorization_frees_everything():
    T = sp.diags([-1.0, 4.0, -1.0], [-1, 0, 1], shape=(160, 160))
    grid = (sp.kron(sp.eye(160), T) + sp.kron(T, sp.eye(160))).tocsc()  # LU in the natural order: about a second
    live = _core._live_blocks()
    timer = threading.Timer(0.1, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        brellis.LU(grid, order=0)
    timer.join()
    assert _core._live_blocks() == live
