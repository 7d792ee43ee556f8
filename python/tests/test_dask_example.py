"""The Dask example: a batch of systems on a two-process local cluster gives this process's results to the bit."""

import sys
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples" / "python"))
import dask_batch  # noqa: E402


# Debian's Dask starts its event loop in a way its tornado calls deprecated.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_batch_solved_on_two_worker_processes_matches_a_local_loop_to_the_bit():
    matrices, rhs = dask_batch.batch(k=12, systems=6)
    blocks = np.split(np.random.default_rng(2).standard_normal((144, 12)), 3, axis=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        independent, shared = dask_batch.solve_on_cluster(client, matrices, rhs, blocks)
        workers = client.run(lambda: __import__("os").getpid())
    local_independent, local_shared = dask_batch.solve_here(matrices, rhs, blocks)

    assert len(set(workers.values())) == 2
    for x, y in zip(independent + shared, local_independent + local_shared, strict=True):
        assert x.tobytes() == y.tobytes()
    for A, x, b in zip(matrices, independent, rhs):
        assert np.linalg.norm(A @ x - b) <= 1e-13 * np.linalg.norm(b)
