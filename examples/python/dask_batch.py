"""Brellis on a Dask cluster: a batch of independent systems solved on two worker processes, and one
factorization shipped to the workers for blocks of right-hand sides; each result checked against the
same work done in this process, to the bit.

The factor objects pickle by value (their analysis and factors), so Dask sends them like any other
argument or result. Run: python3 examples/python/dask_batch.py (needs Debian's python3-distributed).
"""

import numpy as np
import scipy.sparse as sp
from distributed import Client, LocalCluster

import brellis


def shifted_grid(k, shift):
    """The 5-point Laplacian of a k-by-k grid plus shift * I: one independent system per shift."""
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    I = sp.eye(k)
    return (sp.kron(I, T) + sp.kron(T, I) + shift * sp.eye(k * k)).tocsc()


def batch(k=30, systems=8, seed=0):
    """The independent systems and their right-hand sides."""
    rng = np.random.default_rng(seed)
    matrices = [shifted_grid(k, 0.1 * s) for s in range(systems)]
    return matrices, [rng.standard_normal(k * k) for _ in matrices]


def solve_on_cluster(client, matrices, rhs, blocks):
    """Each system factored and solved on a worker; then the first system's factors made here and sent
    to the workers, which solve one block of right-hand sides each."""
    independent = client.gather(client.map(brellis.solve, matrices, rhs))
    F = client.scatter(brellis.Cholesky(matrices[0]), broadcast=True)
    shared = client.gather([client.submit(lambda F, B: F.solve(B), F, B) for B in blocks])
    return independent, shared


def solve_here(matrices, rhs, blocks):
    F = brellis.Cholesky(matrices[0])
    return [brellis.solve(A, b) for A, b in zip(matrices, rhs)], [F.solve(B) for B in blocks]


def main():
    matrices, rhs = batch()
    blocks = np.split(np.random.default_rng(1).standard_normal((matrices[0].shape[0], 40)), 4, axis=1)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        independent, shared = solve_on_cluster(client, matrices, rhs, blocks)
    local_independent, local_shared = solve_here(matrices, rhs, blocks)
    same = all(np.array_equal(x, y) for x, y in zip(independent + shared, local_independent + local_shared))
    worst = max(np.linalg.norm(A @ x - b) / np.linalg.norm(b) for A, x, b in zip(matrices, independent, rhs))
    print(f"{len(matrices)} systems and {len(blocks)} blocks of right-hand sides on 2 workers: "
          f"{'bit-identical to' if same else 'DIFFERENT from'} this process; largest relative residual {worst:.1e}")
    return same


if __name__ == "__main__":
    raise SystemExit(0 if main() else 1)
