"""Brellis from Python: triangular solves, an ordering, Cholesky and LU, and a block decomposition,
each checked against NumPy/SciPy."""

from pathlib import Path

import numpy as np
import scipy.io
import scipy.sparse as sp

import brellis

MATRICES = Path(__file__).resolve().parents[1] / "matrices"


def load(name):
    return sp.csc_matrix(scipy.io.mmread(MATRICES / f"{name}.mtx"))


# A sparse lower triangular L: with a sparse b only the rows b reaches are computed, in solve order.
L = sp.csc_matrix([[2.0, 0, 0, 0], [1, 1, 0, 0], [0, 0, 4, 0], [0, 3, 0, 1]])
print("L x = [2, 3, 8, 7]  ->", brellis.lsolve(L, np.array([2.0, 3, 8, 7])))
x = brellis.lsolve(L, sp.csc_matrix(np.array([[0.0], [1], [0], [0]])))
print("L x = e1 (sparse)   -> rows", x.indices.tolist(), "values", x.data.tolist())

# A 400-unknown grid Laplacian: the minimum degree ordering against the natural order.
A = load("spd_grid20")
p = brellis.min_degree(A)
natural = brellis.column_counts(sp.triu(A).tocsc()).sum()
ordered = brellis.column_counts(sp.triu(A[p][:, p]).tocsc()).sum()
print(f"Cholesky factor entries: natural order {natural}, minimum degree {ordered}")

# Factor once, solve several right-hand sides, and modify the factors by a rank-1 update.
F = brellis.Cholesky(A)
b = A @ np.ones((A.shape[0], 3))
X = F.solve(b)
print(f"Cholesky: relative residual {np.linalg.norm(A @ X - b) / np.linalg.norm(b):.1e}")
w = np.zeros(A.shape[0])
w[F.perm] = F.L[:, 0].toarray().ravel()  # a w whose pattern the factor already holds
F.update(w)
A_plus = A + sp.csc_matrix(np.outer(w, w))
X = F.solve(b)
print(f"after the update w w': relative residual {np.linalg.norm(A_plus @ X - b) / np.linalg.norm(b):.1e}")

B = load("unsymmetric36")
lu = brellis.LU(B, tol=0.1)
print("LU: max |L U - P A Q| =", abs(lu.L @ lu.U - B[lu.row_perm][:, lu.col_perm]).max())

T = load("tall40x15")
x = brellis.solve(T, np.arange(T.shape[0], dtype=float))
print(f"least squares (QR): |A'(Ax - b)| = {np.linalg.norm(T.T @ (T @ x - np.arange(40.0))):.1e}")

S = load("singular7")
D = brellis.dm_decompose(S)
print(f"singular7: structural rank {brellis.structural_rank(S)} of {S.shape[1]},",
      f"{len(D.row_bounds) - 1} fine blocks, coarse rows {D.coarse_rows.tolist()}")
