"""Every refusal in one table: the exception type and the reason it gives, never a crash."""

import numpy as np
import pytest
import scipy.sparse as sp

import brellis

L = sp.csc_matrix([[2.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 0.0, 4.0]])
U = L.T.tocsc()
SPD = sp.csc_matrix([[4.0, 1.0], [1.0, 3.0]])


def raw(indptr, indices, data, shape):
    """A CSC matrix holding exactly these arrays, however wrong (SciPy's own checks bypassed)."""
    A = sp.csc_matrix(shape)
    A.indptr = np.asarray(indptr, dtype=np.int32)
    A.indices = np.asarray(indices, dtype=np.int32)
    A.data = np.asarray(data, dtype=np.float64)
    return A


def huge_indices():
    A = sp.csc_matrix((np.ones(1), (np.zeros(1, dtype=np.int64), np.zeros(1, dtype=np.int64))), shape=(3, 3))
    A.indices = np.array([2**31 + 1], dtype=np.int64)
    A.indptr = A.indptr.astype(np.int64)
    return A


CASES = [
    # (call, exception, words of the reason)
    (lambda: brellis.lsolve(sp.csc_matrix(np.ones((2, 3))), np.ones(2)), ValueError, "square"),
    (lambda: brellis.lsolve(U, np.ones(3)), ValueError, "not lower triangular in the required layout"),
    (lambda: brellis.usolve(L, np.ones(3)), ValueError, "not upper triangular in the required layout"),
    (lambda: brellis.lsolve(raw([0, 1, 1, 2], [0, 2], [1, 1], (3, 3)), np.ones(3)), ValueError, "column 1"),
    (lambda: brellis.lsolve(L, np.ones(4)), ValueError, "expected 3 rows"),
    (lambda: brellis.lsolve(L, np.ones((3, 2, 1))), ValueError, "one- or two-dimensional"),
    (lambda: brellis.lsolve(L, sp.csc_matrix(np.ones((4, 1)))), ValueError, "expected 3 rows"),
    (lambda: brellis.lsolve(L, np.ones(3) * 1j), TypeError, "complex"),
    (lambda: brellis.lsolve(L * 1j, np.ones(3)), TypeError, "complex"),
    (lambda: brellis.lsolve(L, np.array(["a", "b", "c"])), TypeError, "not numbers"),
    (lambda: brellis.lsolve(L, np.ones(3), order="rows"), ValueError, "order"),
    (lambda: brellis.lsolve(np.ones(3), np.ones(3)), ValueError, "two-dimensional"),
    (lambda: brellis.lsolve(raw([1, 1, 2, 4], [0, 1, 1, 2], [1, 1, 1, 1], (3, 3)), np.ones(3)), ValueError,
     "first column pointer must be 0"),
    (lambda: brellis.lsolve(raw([0, 2, 1, 3], [0, 1, 1], [1, 1, 1], (3, 3)), np.ones(3)), ValueError,
     "never decrease"),
    (lambda: brellis.lsolve(raw([0, 2, 3, 9], [0, 1, 1, 2], [1, 1, 1, 1], (3, 3)), np.ones(3)), ValueError,
     "only 4 entries are stored"),
    (lambda: brellis.lsolve(raw([0, 2, 3, 4], [0, 1, 1, 2], [1, 1], (3, 3)), np.ones(3)), ValueError,
     "only 2 entries are stored"),
    (lambda: brellis.dm_decompose(raw([0, 2, 3, 4], [0, 7, 1, 2], [1, 1, 1, 1], (3, 3))), ValueError,
     "row indices must lie in 0 .. 2"),
    (lambda: brellis.min_degree(raw([0, 2, 3, 4], [0, -1, 1, 2], [1, 1, 1, 1], (3, 3))), ValueError,
     "row indices must lie in 0 .. 2"),
    (lambda: brellis.lsolve(raw([0, 2, 3, 4], [0, 7, 1, 2], [1, 1, 1, 1], (3, 3)), np.ones(3)), ValueError,
     "column 0 must hold its diagonal entry first"),
    (lambda: brellis.usolve(raw([0, 2, 3, 4], [-1, 0, 1, 2], [1, 1, 1, 1], (3, 3)), np.ones(3)), ValueError,
     "column 0 must hold its diagonal entry last"),
    (lambda: brellis.lsolve(raw([0, 1], [0], [1], (1, 2)), np.ones(1)), ValueError, "expected 3 column pointers"),
    (lambda: brellis.lsolve(huge_indices(), np.ones(3)), ValueError, "2^31-1"),
    (lambda: brellis.Triangular(U), ValueError, "not lower triangular"),
    (lambda: brellis.Triangular(L).solve(np.ones(2)), ValueError, "expected 3 rows"),
    (lambda: brellis.Triangular(L).solve_transposed(sp.csc_matrix(np.ones((2, 1)))), ValueError, "expected 3 rows"),
    (lambda: brellis.min_degree(SPD, code=4), ValueError, "ordering code"),
    (lambda: brellis.min_degree(SPD, code=1.5), ValueError, "ordering code"),
    (lambda: brellis.etree(sp.csc_matrix(np.ones((2, 3)))), ValueError, "square"),
    (lambda: brellis.postorder([1, 0]), ValueError, "not a forest"),
    (lambda: brellis.postorder([5, -1]), ValueError, "must be -1 or a node"),
    (lambda: brellis.postorder([-2, -1]), ValueError, "-1 or node numbers"),
    (lambda: brellis.postorder([0.5]), TypeError, "integers"),
    (lambda: brellis.max_transversal(SPD, seed=2**40), ValueError, "32 bits"),
    (lambda: brellis.strong_components(sp.csc_matrix(np.ones((2, 3)))), ValueError, "square"),
    (lambda: brellis.Cholesky(sp.csc_matrix([[1.0, 2.0], [2.0, 1.0]])), ValueError, "not positive definite"),
    (lambda: brellis.Cholesky(sp.csc_matrix(np.ones((2, 3)))), ValueError, "square"),
    (lambda: brellis.Cholesky(SPD).solve(np.ones(3)), ValueError, "expected 2 rows"),
    (lambda: brellis.Cholesky(SPD).update(np.ones(3)), ValueError, "column of 2 rows"),
    (lambda: brellis.Cholesky(sp.csc_matrix(np.eye(2))).update([1.0, 1.0]), ValueError, "cannot add fill"),
    (lambda: brellis.LU(sp.csc_matrix([[1.0, 0.0], [0.0, 0.0]])), ValueError, "singular"),
    (lambda: brellis.LU(sp.csc_matrix([[1.0, 2.0], [2.0, 4.0]]), order=0), ValueError, "singular"),
    (lambda: brellis.LU(SPD, tol=1.5), ValueError, "tol"),
    (lambda: brellis.LU(SPD, method="rows"), ValueError, "method"),
    (lambda: brellis.LU(SPD, order=7), ValueError, "ordering code"),
    (lambda: brellis.LU(SPD, ordering=[0, 0]), ValueError, "not a permutation"),
    (lambda: brellis.Cholesky(SPD, ordering=[1, 2]), ValueError, "not a permutation of 0 .. 1"),
    (lambda: brellis.Cholesky(SPD, ordering=[0]), ValueError, "permutation of 2 entries"),
    (lambda: brellis.Cholesky(SPD, ordering="nested"), ValueError, "must be 'metis'"),
    (lambda: brellis.LU(SPD, ordering=[0.0, 1.0]), TypeError, "integers"),
    (lambda: brellis.solve(sp.csc_matrix(np.ones((3, 2))), np.ones(3), ordering=[0, 1]), ValueError,
     "square matrices only"),
    (lambda: brellis.QR(sp.csc_matrix([[1.0, 0.0], [1.0, 0.0]])).solve([1.0, 2.0]), ValueError, "rank deficient"),
    (lambda: brellis.QR(SPD).solve(np.ones(5)), ValueError, "expected 2 rows"),
    (lambda: brellis.solve(sp.csc_matrix([[1.0, 1.0], [1.0, 1.0]]), [1.0, 2.0]), ValueError, "singular"),
    (lambda: brellis.load_triplets("/nonexistent/brellis.txt"), OSError, "No such file"),
    (lambda: brellis.Cholesky(sp.csc_matrix([[1.0, 2.0], [2.0, 1.0]])), brellis.NotPositiveDefiniteError,
     "A: not positive definite"),
    (lambda: brellis.LU(sp.csc_matrix([[1.0, 0.0], [0.0, 0.0]])), brellis.SingularMatrixError, "A: singular"),
    (lambda: brellis.LU(sp.diags([1.0, np.nan, 1.0], format="csc")), brellis.NotFiniteError, "A: a NaN"),
    (lambda: brellis.solve(sp.diags([1.0, np.nan, 1.0], format="csc"), np.ones(3)), brellis.NotFiniteError, "NaN"),
    (lambda: brellis.Cholesky(SPD).update([np.nan, 1.0]), brellis.NotFiniteError, "w: a NaN"),
    (lambda: brellis.Cholesky(SPD).downdate([3.0, 0.0]), brellis.NotPositiveDefiniteError, "would not be positive"),
    (lambda: brellis._core.min_degree(9, brellis._convert.checked_csc(SPD)), ValueError, "ordering code must be"),
    (lambda: brellis.Cholesky(SPD, threads=0), ValueError, "threads: must lie in 1 .. 64"),
    (lambda: brellis.LU(SPD, threads=2.5), TypeError, "threads: must be an integer"),
    (lambda: brellis.set_threads(65), ValueError, "threads: must lie in 1 .. 64"),
]


@pytest.mark.parametrize("error", [brellis.SingularMatrixError, brellis.NotPositiveDefiniteError,
                                   brellis.NotFiniteError, brellis.SizeLimitError])
def test_each_failure_reason_is_caught_by_scipy_style_and_value_error_handlers(error):
    assert issubclass(error, brellis.BrellisError)
    assert issubclass(error, np.linalg.LinAlgError) and issubclass(error, ValueError)


@pytest.mark.parametrize("call, exception, reason", CASES, ids=[c[2] for c in CASES])
def test_refused_arguments_raise_with_their_reason(call, exception, reason):
    with pytest.raises(exception, match=reason.replace("^", r"\^").replace(".", r"\.")):
        call()
