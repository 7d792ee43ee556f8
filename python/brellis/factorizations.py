"""Cholesky, LU and QR factorizations kept for repeated solves, and the one-call solve."""

import numpy as np
import scipy.sparse as sp

from . import _core
from ._convert import as_csc, csc_arrays, csc_result, dense_columns, result_class, sparse_column
from .structure import ordering_code


def _ordering(ordering, a):
    """The permutation the analysis is given: None (use the ordering code), METIS's, or the caller's."""
    if ordering is None:
        return None
    if isinstance(ordering, str):
        if ordering != "metis":
            raise ValueError(f"ordering: must be 'metis', a permutation or None, not {ordering!r}")
        return _core.metis_order(a)
    p = np.asarray(ordering)
    if p.dtype.kind not in "iu" or p.ndim != 1:
        raise TypeError("ordering: a permutation must be a one-dimensional array of integers")
    if p.size and (p.min() < 0 or p.max() >= a[1]):
        raise ValueError(f"ordering: not a permutation of 0 .. {a[1] - 1}")
    return np.ascontiguousarray(p, dtype=np.int32)


def _dense_rhs(b):
    if sp.issparse(b):
        b = b.toarray()
    return dense_columns(b)


class _SquareFactors:
    """Factors of a square A kept in the compiled core, solved with in place."""

    def solve(self, b):
        """Solve A x = b with the kept factors.

        Parameters
        ----------
        b : array_like, shape (n,) or (n, k), or sparse (densified)

        Returns
        -------
        x : ndarray of float64, the shape of b

        Raises
        ------
        ValueError
            b has the wrong number of rows.
        """
        x = _dense_rhs(b)
        self._core.solve(x)
        return x


class Cholesky(_SquareFactors):
    """Cholesky factorization P A P' = L L' of a symmetric positive definite A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Only the upper triangle is read (A may be given as its upper triangle
        or in full). Never changed.
    order : {0, 1, 2, 3}, optional
        Fill-reducing ordering code (see brellis.amd); default 1 (A + A').
    ordering : {None, 'metis'} or array_like of int, optional
        Instead of the ordering code: 'metis' for METIS's ordering of
        A + A' (in builds of the library with METIS; ValueError otherwise),
        or the caller's own permutation p of 0 .. n-1 (A[p][:, p] is factored).

    Attributes
    ----------
    L : scipy.sparse CSC, n-by-n
        A copy of the lower triangular factor, diagonal first in each column.
    perm : ndarray of int32
        p with A[p][:, p] = L @ L.T.

    Raises
    ------
    ValueError
        A not square, not positive definite, inconsistent arrays, or an
        unknown ordering code.
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[4., 2.], [2., 3.]])
    >>> F = brellis.Cholesky(A)
    >>> np.allclose(A @ F.solve([1., 2.]), [1., 2.])
    True
    """

    def __init__(self, A, order=1, ordering=None):
        self._cls = result_class(A)
        a = csc_arrays(A)
        self._core = _core.CholeskyFactors(ordering_code(order), _ordering(ordering, a), a)

    @property
    def L(self):
        return csc_result(self._core.lower(), self._cls)

    @property
    def perm(self):
        return self._core.perm()

    def update(self, w):
        """Change the factors to those of A + w w' in place.

        Parameters
        ----------
        w : array_like of length n, or sparse n-by-1
            In A's numbering. Its entries, in the factor's numbering, must lie
            in the pattern of L's column for its first row (the pattern of L
            cannot grow); a ValueError says so otherwise.
        """
        self._modify(+1, w)

    def downdate(self, w):
        """Change the factors to those of A - w w' in place.

        Parameters
        ----------
        w : array_like of length n, or sparse n-by-1
            As for update.

        Raises
        ------
        ValueError
            A - w w' would not be positive definite (the factors are then left
            as they were), or w's pattern does not fit L.
        """
        self._modify(-1, w)

    def _modify(self, sigma, w):
        n = self._core.perm().shape[0]
        self._core.update(sigma, csc_arrays(sparse_column(w, n)))


class LU(_SquareFactors):
    """LU factorization P A Q = L U with threshold partial pivoting.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Never changed.
    order : {0, 1, 2, 3}, optional
        Fill-reducing column ordering code (see brellis.amd); default 1.
    tol : float in [0, 1], optional
        Pivot threshold: the diagonal is chosen when at least tol times the
        largest candidate; 1 (default) is partial pivoting.
    ordering : {None, 'metis'} or array_like of int, optional
        Instead of the ordering code: 'metis' for METIS's ordering of
        A + A' (in builds of the library with METIS; ValueError otherwise),
        or the caller's own column order q of 0 .. n-1.
    method : {'blocked', 'columns'}, optional
        'blocked' (default): dense fronts where they pay, which may end
        with another column order than the one asked for (col_perm says
        which); 'columns': the column-by-column method alone.

    Attributes
    ----------
    L : scipy.sparse CSC
        Unit lower triangular, diagonal first in each column.
    U : scipy.sparse CSC
        Upper triangular, diagonal last in each column.
    row_perm, col_perm : ndarray of int32
        p and q with A[p][:, q] = L @ U.

    Raises
    ------
    ValueError
        A not square, singular (structurally or numerically), inconsistent
        arrays, an unknown ordering code or tol outside [0, 1].
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[0., 1.], [1., 0.]])
    >>> brellis.LU(A).solve([3., 5.])
    array([5., 3.])
    """

    def __init__(self, A, order=1, tol=1.0, ordering=None, method="blocked"):
        tol = float(tol)
        if not 0.0 <= tol <= 1.0:
            raise ValueError(f"tol: must lie in [0, 1], not {tol}")
        if method not in ("blocked", "columns"):
            raise ValueError(f"method: 'blocked' or 'columns', not {method!r}")
        self._cls = result_class(A)
        a = csc_arrays(A)
        self._core = _core.LuFactors(ordering_code(order), _ordering(ordering, a), tol, a, method == "columns")

    @property
    def L(self):
        return csc_result(self._core.lower(), self._cls)

    @property
    def U(self):
        return csc_result(self._core.upper(), self._cls)

    @property
    def row_perm(self):
        return self._core.row_perm()

    @property
    def col_perm(self):
        return self._core.col_perm()


class QR:
    """Householder QR factorization for least squares (tall A) and minimum norm (wide A).

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
        Never changed. With m >= n, A[:, q] is factored; with m < n, A' is
        factored (A.T[:, q]), which gives the minimum-norm solution.
    order : {0, 1, 2, 3}, optional
        Fill-reducing column ordering code (see brellis.amd); default 3 (A'A).

    Attributes
    ----------
    R : scipy.sparse CSC, square
        The triangular factor of the factored matrix M (A or A'), diagonal
        last in each column: R.T @ R = M[:, q].T @ M[:, q].
    col_perm : ndarray of int32
        q.

    Raises
    ------
    ValueError
        Inconsistent arrays or an unknown ordering code.
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[1., 4.], [2., 5.], [3., 6.]])
    >>> x = brellis.QR(A, order=0).solve([1., 2., 4.])
    >>> np.allclose(x, [31 / 18, -2 / 9])
    True
    """

    def __init__(self, A, order=3):
        self._cls = result_class(A)
        self._core = _core.QrFactors(ordering_code(order), csc_arrays(A))

    def solve(self, b):
        """The least-squares solution (m >= n) or minimum-norm solution (m < n) of A x = b.

        Parameters
        ----------
        b : array_like, shape (m,) or (m, k), or sparse (densified)

        Returns
        -------
        x : ndarray of float64, shape (n,) or (n, k)

        Raises
        ------
        ValueError
            b has the wrong number of rows, or A is rank deficient (the
            solution is not finite).
        """
        x = self._core.solve(_dense_rhs(b))
        if not np.all(np.isfinite(x)):
            raise ValueError("A: rank deficient, the solution is not finite")
        return x

    @property
    def R(self):
        return csc_result(self._core.upper(), self._cls)

    @property
    def col_perm(self):
        return self._core.col_perm()


def _symmetric_with_positive_diagonal(A):
    if A.shape[0] != A.shape[1]:
        return False
    A = as_csc(A)
    if (A != A.T).nnz != 0:
        return False
    return bool(np.all(A.diagonal() > 0))


def solve(A, b, ordering=None):
    """Solve A x = b, choosing the method as the `brellis solve` tool does.

    A square matrix that is symmetric with a positive diagonal is tried with
    Cholesky (ordering code 1), and with LU if it is not positive definite;
    any other square matrix with LU (code 1, tol 1); a rectangular one with
    QR (code 3): least squares for tall A, minimum norm for wide A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
    b : array_like, shape (m,) or (m, k), or sparse (densified)
    ordering : {None, 'metis'} or array_like of int, optional
        For a square A, passed to Cholesky and LU instead of the ordering
        code; a rectangular A takes none (ValueError).

    Returns
    -------
    x : ndarray of float64, shape (n,) or (n, k)

    Raises
    ------
    ValueError
        A is singular or rank deficient, b has the wrong number of rows, or
        A's arrays are inconsistent.
    TypeError
        Complex or non-numeric values.
    MemoryError
        A factorization could not obtain its memory.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[4., 1.], [1., 3.]])
    >>> np.allclose(A @ brellis.solve(A, [1., 2.]), [1., 2.])
    True
    """
    A = as_csc(A)
    if A.shape[0] != A.shape[1]:
        if ordering is not None:
            raise ValueError("ordering: applies to square matrices only")
        return QR(A, order=3).solve(b)
    if _symmetric_with_positive_diagonal(A):
        try:
            return Cholesky(A, order=1, ordering=ordering).solve(b)
        except ValueError as failure:
            if "not positive definite" not in str(failure):
                raise
    x = LU(A, order=1, tol=1.0, ordering=ordering).solve(b)
    if not np.all(np.isfinite(x)):
        raise ValueError("A: singular, the solution is not finite")
    return x


__all__ = ["Cholesky", "LU", "QR", "solve"]
