"""Cholesky, LU and QR factorizations kept for repeated solves, the one-call solve, and factorized."""

import copy

import numpy as np
import scipy.sparse as sp

from . import _core
from ._convert import (_indices, checked_csc, dense_columns, frozen_csc, lent_array, result_class, scipy_matrix,
                       sparse_column)
from .errors import NotPositiveDefiniteError
from .structure import ordering_code

_NOT_SUPPORTED = """
    Not supported: complex values (the library is real: factor the real
    form [[Re, -Im], [Im, Re]], or use scipy.sparse.linalg.splu); float32
    input is computed in float64 and the results are float64 (there is no
    single-precision speed-up)."""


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
    # Whether it is a permutation the analysis checks, once.
    return np.ascontiguousarray(_indices(p, "ordering"))


def _code(order):
    """The ordering code for the core; None leaves the order to the rule the brellis tool follows too."""
    return _core.ORDER_BY_RULE if order is None else ordering_code(order)


_TRANS = {"N": False, "T": True, "H": True}


def _transposed(trans):
    """Whether trans asks for the transpose: 'N' no; 'T' or 'H' (the same for real factors) yes."""
    if not isinstance(trans, str) or trans not in _TRANS:
        raise ValueError(f"trans: must be 'N', 'T' or 'H', not {trans!r}")
    return _TRANS[trans]


def _dense_rhs(b):
    return dense_columns(scipy_matrix(checked_csc(b, "b")).toarray() if sp.issparse(b) else b)


def _solved(b, solve):
    """solve(x) applied in place to a dense float64 copy of b; for a sparse b the solution comes back
    sparse, of b's kind (matrix or array), as scipy.sparse.linalg.spsolve gives it."""
    x = _dense_rhs(b)
    solve(x)
    return result_class(b)(x) if sp.issparse(b) else x


class _Factors:
    """What every factor object offers: shape, nnz, repr, pickling by value, and built-once factors."""

    dtype = np.dtype(np.float64)

    def _start(self, A, core):
        self._cls = result_class(A)
        self._shape = tuple(int(d) for d in A.shape)
        self._core = core
        self._built = {}

    def _once(self, name, build):
        """The attribute built on first use and kept: factors are large, so their copy is made once and
        handed out read-only."""
        if name not in self._built:
            self._built[name] = build()
        return self._built[name]

    @property
    def shape(self):
        """The shape of the factored matrix A."""
        return self._shape

    @property
    def nnz(self):
        """The entries the factors store."""
        return int(self._core.entries())

    def __repr__(self):
        rows, cols = self._shape
        return f"<brellis.{type(self).__name__} of a {rows}x{cols} matrix, {self.nnz} stored entries>"

    def __getstate__(self):
        # The records themselves, not a handle: a restored object solves to the same bytes.
        return {"cls": self._cls, "shape": self._shape, "records": self._core.records()}

    def __setstate__(self, state):
        self._cls = state["cls"]
        self._shape = tuple(state["shape"])
        self._core = self._CORE(state["records"])
        self._built = {}


class _SquareFactors(_Factors):
    """Factors of a square A, which serve as A^-1: call them, or give them to
    scipy.sparse.linalg.aslinearoperator."""

    def solve(self, b, trans="N", threads=None):
        """Solve A x = b (trans='N') or A' x = b (trans='T'; 'H' is the same, the factors being real).

        Parameters
        ----------
        b : array_like, shape (n,) or (n, k); or sparse matrix or array, n-by-k
            The k columns are solved in one call, a block of columns per
            pass over the factors; each is the same bytes as its own solve.
        trans : {'N', 'T', 'H'}, optional
        threads : int, optional
            Threads for the solve (default: brellis.get_threads()); the
            result is the same bytes for every count. LU's transposed solve
            runs on the calling thread.

        Returns
        -------
        x : ndarray of float64, the shape of b. For a sparse b, sparse CSC of
            b's kind (matrix or array), as scipy.sparse.linalg.spsolve gives.

        Raises
        ------
        ValueError
            b has the wrong number of rows, or trans is none of 'N', 'T', 'H'.
        TypeError
            Complex values: the library is real; solve the real and the
            imaginary parts one after the other.
        """
        if _transposed(trans) and self._UNSYMMETRIC:
            return _solved(b, self._core.solve_transposed)
        return _solved(b, lambda x: self._core.solve(x, threads))

    def __call__(self, b, trans="N"):
        """A^-1 b (or A^-T b): the same as solve(b, trans)."""
        return self.solve(b, trans)

    def matvec(self, b):
        """A^-1 b, for scipy.sparse.linalg.aslinearoperator."""
        return self.solve(b)

    def rmatvec(self, b):
        """A^-T b, the adjoint's product for a LinearOperator."""
        return self.solve(b, trans="T")

    def matmat(self, B):
        return self.solve(B)

    def rmatmat(self, B):
        return self.solve(B, trans="T")


def _cholesky_input(A, triangle):
    """The checked matrix whose upper triangle the library reads: A itself, or its transpose for 'lower';
    A given in full is checked to be symmetric (pattern and values) first."""
    if triangle not in (None, "upper", "lower"):
        raise ValueError(f"triangle: must be None, 'upper' or 'lower', not {triangle!r}")
    a = checked_csc(A)
    if triangle == "upper":
        return a
    if triangle == "lower":
        return checked_csc(scipy_matrix(a).T.tocsc())
    if a.shape[0] == a.shape[1]:
        unmatched = _asymmetry(a)
        if unmatched:
            i, j = unmatched
            raise ValueError(f"A: not symmetric (entry ({i}, {j}) has no equal entry ({j}, {i})); Cholesky reads one "
                             "triangle: pass triangle='upper' or triangle='lower' to say which")
    return a


def _asymmetry(a):
    """None when the square checked matrix a equals its transpose (pattern and values, one pass over its
    entries, which are sorted by row first if they are not), else (i, j) of an entry whose mirror (j, i)
    is missing or differs."""
    A = scipy_matrix(a)
    if not A.has_sorted_indices:
        A = A.copy()
        A.sort_indices()
        a = checked_csc(A)
    symmetric, i, j = _core.symmetric(a)
    return None if symmetric else (i, j)


class Cholesky(_SquareFactors):
    """Cholesky factorization P A P' = L L' of a symmetric positive definite A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Never changed. By default A is given in full and checked to be
        symmetric, pattern and values, in one pass over its entries (a
        ValueError says where it is not).
    order : {None, 0, 1, 2, 3}, optional
        Fill-reducing ordering code (see brellis.min_degree). The default None
        orders by METIS in builds with METIS where it pays (n >= 20000 and
        a fill like a 3D mesh's), by code 1 (A + A') otherwise.
    ordering : {None, 'metis'} or array_like of int, optional
        Instead of the ordering code: 'metis' for METIS's ordering of
        A + A' (in builds of the library with METIS; ValueError otherwise),
        or the caller's own permutation p of 0 .. n-1 (A[p][:, p] is factored).
    triangle : {None, 'upper', 'lower'}, optional
        Which triangle holds A: None (default) for a symmetric A given in
        full; 'upper' or 'lower' to use that triangle alone (the other one,
        whatever it holds, is not read, and nothing is checked).
    threads : int, optional
        Threads for the numeric factorization (default: brellis.get_threads(),
        the cores this process may use); the factors are the same bytes for
        every count.

    Attributes
    ----------
    L : scipy.sparse CSC, n-by-n
        The lower triangular factor, diagonal first in each column; built on
        first use, then the same read-only object (rebuilt after update).
    perm : ndarray of int32, read-only
        p with A[p][:, p] = L @ L.T.
    shape, nnz, dtype
        A's shape, the entries of L, float64.

    Raises
    ------
    NotPositiveDefiniteError
        A is not positive definite.
    NotFiniteError, SizeLimitError
        A pivot is a NaN or infinite; the factors would exceed the library's
        limits. These and the two above are brellis.BrellisError, which is
        also a numpy.linalg.LinAlgError and a ValueError.
    ValueError
        A not square, not symmetric (without triangle=), inconsistent arrays,
        an unknown ordering code or a permutation that is not one.
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.
    KeyboardInterrupt
        Ctrl-C during the factorization stops it within a fraction of a
        second; everything it had obtained is freed.

    Notes
    -----
    One object may be used from several threads: solves and reads of L run
    at the same time, update and downdate each have the object alone.
    copy.copy gives factors of its own (or is refused, as pickling is).

    Notes
    -----
    Cholesky(A) is A^-1: F(b) is F.solve(b), and
    scipy.sparse.linalg.aslinearoperator(F) is a LinearOperator. It pickles
    by value (the analysis and the factors), so that multiprocessing and
    Dask can send it to other processes.
    {not_supported}

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[4., 2.], [2., 3.]])
    >>> F = brellis.Cholesky(A)
    >>> np.allclose(A @ F.solve([1., 2.]), [1., 2.])
    True
    """

    _CORE = _core.CholeskyFactors
    _UNSYMMETRIC = False

    def __init__(self, A, order=None, ordering=None, triangle=None, threads=None):
        a = _cholesky_input(A, triangle)
        self._start(A, _core.CholeskyFactors(_code(order), _ordering(ordering, a), a, threads))

    @property
    def L(self):
        return self._once("L", lambda: frozen_csc(self._core.lower(), self._cls))

    @property
    def perm(self):
        return lent_array(self._once("perm", self._core.perm), self)

    def __copy__(self):
        # update and downdate change the factors in place: a copy must not share them. The copy goes
        # the way of pickling, and is refused as it is where the factors do not pickle.
        return copy.deepcopy(self)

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
        NotPositiveDefiniteError
            A - w w' would not be positive definite (the factors are then left
            as they were).
        NotFiniteError
            w holds a NaN or an infinity.
        ValueError
            w's pattern does not fit L.
        """
        self._modify(-1, w)

    def _modify(self, sigma, w):
        self._core.update(sigma, sparse_column(w))
        self._built.pop("L", None)


class LU(_SquareFactors):
    """LU factorization P A Q = L U with threshold partial pivoting.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Never changed.
    order : {None, 0, 1, 2, 3}, optional
        Fill-reducing column ordering code (see brellis.min_degree). The
        default None orders by METIS in builds with METIS where it pays
        (n >= 20000 and a fill like a 3D mesh's), by code 1 otherwise.
    tol : float in [0, 1], optional
        Pivot threshold: the diagonal is chosen when at least tol times the
        largest candidate; 1 is partial pivoting. The default 0.1 bounds
        every entry of L by 10 and lets the blocked method keep far more
        pivots in their fronts than 1 does (on a flow matrix with 4-by-4
        blocks, half the entries and a third of the time, with a smaller
        backward error); give 1 for the pivots of partial pivoting.
    ordering : {None, 'metis'} or array_like of int, optional
        Instead of the ordering code: 'metis' for METIS's ordering of
        A + A' (in builds of the library with METIS; ValueError otherwise),
        or the caller's own column order q of 0 .. n-1.
    threads : int, optional
        Threads for the numeric factorization (default: brellis.get_threads(),
        the cores this process may use); the factors are the same bytes for
        every count.
    method : {'blocked', 'columns'}, optional
        'blocked' (default): dense fronts where they pay, which may end
        with another column order than the one asked for (col_perm says
        which); 'columns': the column-by-column method alone.

    Attributes
    ----------
    L : scipy.sparse CSC
        Unit lower triangular, diagonal first in each column.
    U : scipy.sparse CSC
        Upper triangular, diagonal last in each column. L and U are built on
        first use, then the same read-only objects.
    row_perm, col_perm : ndarray of int32, read-only
        p and q with A[p][:, q] = L @ U.
    shape, nnz, dtype
        A's shape, the entries of L and U, float64.

    Raises
    ------
    SingularMatrixError
        A is singular (structurally or numerically).
    NotFiniteError, SizeLimitError
        A pivot is a NaN or infinite; the factors would exceed the library's
        limits. All three are brellis.BrellisError, also a
        numpy.linalg.LinAlgError and a ValueError.
    ValueError
        A not square, inconsistent arrays, an unknown ordering code, a
        permutation that is not one, or tol outside [0, 1].
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.
    KeyboardInterrupt
        Ctrl-C during the factorization stops it within a fraction of a
        second; everything it had obtained is freed.

    Notes
    -----
    solve(b, trans='T') solves A' x = b with the same factors. LU(A) is
    A^-1: F(b) is F.solve(b), and scipy.sparse.linalg.aslinearoperator(F)
    is a LinearOperator (its adjoint solves with A'). It pickles by value.
    {not_supported}

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[0., 1.], [1., 0.]])
    >>> brellis.LU(A).solve([3., 5.])
    array([5., 3.])
    """

    _CORE = _core.LuFactors
    _UNSYMMETRIC = True

    def __init__(self, A, order=None, tol=0.1, ordering=None, threads=None, method="blocked"):
        tol = float(tol)
        if not 0.0 <= tol <= 1.0:
            raise ValueError(f"tol: must lie in [0, 1], not {tol}")
        if method not in ("blocked", "columns"):
            raise ValueError(f"method: 'blocked' or 'columns', not {method!r}")
        a = checked_csc(A)
        self._start(A, _core.LuFactors(_code(order), _ordering(ordering, a), tol, a, threads, method == "columns"))

    @property
    def L(self):
        return self._once("L", lambda: frozen_csc(self._core.lower(), self._cls))

    @property
    def U(self):
        return self._once("U", lambda: frozen_csc(self._core.upper(), self._cls))

    @property
    def row_perm(self):
        return lent_array(self._once("row_perm", self._core.row_perm), self)

    @property
    def col_perm(self):
        return lent_array(self._once("col_perm", self._core.col_perm), self)


class QR(_Factors):
    """Householder QR factorization for least squares (tall A) and minimum norm (wide A).

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
        Never changed. With m >= n, A[:, q] is factored; with m < n, A' is
        factored (A.T[:, q]), which gives the minimum-norm solution.
    order : {0, 1, 2, 3}, optional
        Fill-reducing column ordering code (see brellis.min_degree); default 3 (A'A).
    threads : int, optional
        Threads for the numeric factorization (default: brellis.get_threads(),
        the cores this process may use); the factors are the same bytes for
        every count.

    Attributes
    ----------
    R : scipy.sparse CSC, square
        The triangular factor of the factored matrix M (A or A'), diagonal
        last in each column: R.T @ R = M[:, q].T @ M[:, q]. Built on first
        use, then the same read-only object.
    col_perm : ndarray of int32, read-only
        q.
    shape, nnz, dtype
        A's shape (m, n), the entries of the Householder vectors and R, float64.

    Raises
    ------
    ValueError
        Inconsistent arrays or an unknown ordering code.
    TypeError
        Complex or non-numeric values.
    MemoryError
        The analysis or the factorization could not obtain its memory.
    KeyboardInterrupt
        Ctrl-C during the factorization stops it within a fraction of a
        second; everything it had obtained is freed.

    Notes
    -----
    Calling F(b) is F.solve(b), the pseudo-inverse applied to b. Having no
    product with Q' of its own, QR offers no trans=: for A' x = b factor A'
    (QR(A.T)). As an operator of shape (n, m):
    scipy.sparse.linalg.LinearOperator((n, m), matvec=F.solve). It pickles
    by value.
    {not_supported}

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[1., 4.], [2., 5.], [3., 6.]])
    >>> x = brellis.QR(A, order=0).solve([1., 2., 4.])
    >>> np.allclose(x, [31 / 18, -2 / 9])
    True
    """

    _CORE = _core.QrFactors

    def __init__(self, A, order=3, threads=None):
        self._start(A, _core.QrFactors(ordering_code(order), checked_csc(A), threads))

    def solve(self, b):
        """The least-squares solution (m >= n) or minimum-norm solution (m < n) of A x = b.

        Parameters
        ----------
        b : array_like, shape (m,) or (m, k); or sparse matrix or array, m-by-k

        Returns
        -------
        x : ndarray of float64, shape (n,) or (n, k); for a sparse b, sparse
            CSC of b's kind.

        Raises
        ------
        ValueError
            b has the wrong number of rows, or A is rank deficient (the
            solution is not finite).
        """
        x = self._core.solve(_dense_rhs(b))
        if not np.all(np.isfinite(x)):
            raise ValueError("A: rank deficient, the solution is not finite")
        return result_class(b)(x) if sp.issparse(b) else x

    def __call__(self, b):
        """The same as solve(b)."""
        return self.solve(b)

    @property
    def R(self):
        return self._once("R", lambda: frozen_csc(self._core.upper(), self._cls))

    @property
    def col_perm(self):
        return lent_array(self._once("col_perm", self._core.col_perm), self)


for _factors in (Cholesky, LU, QR):
    _factors.__doc__ = _factors.__doc__.replace("    {not_supported}", _NOT_SUPPORTED.strip("\n"))


def _symmetric_with_positive_diagonal(a):
    return a.shape[0] == a.shape[1] and _asymmetry(a) is None and bool(np.all(scipy_matrix(a).diagonal() > 0))


def solve(A, b, ordering=None, threads=None):
    """Solve A x = b, choosing the method as the `brellis solve` tool does.

    A square matrix that is symmetric with a positive diagonal is tried with
    Cholesky, and with LU if it is not positive definite; any other square
    matrix with LU, both ordered as by default, LU at its default tol 0.1
    (the tool's is 1); a rectangular one with QR (code 3): least squares for
    tall A, minimum norm for wide A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
    b : array_like, shape (m,) or (m, k); or sparse matrix or array, m-by-k
    ordering : {None, 'metis'} or array_like of int, optional
        For a square A, passed to Cholesky and LU instead of the ordering
        code; a rectangular A takes none (ValueError).
    threads : int, optional
        Threads for the factorization and solve (default:
        brellis.get_threads()); the result is the same bytes for every count.

    Returns
    -------
    x : ndarray of float64, shape (n,) or (n, k); for a sparse b, sparse CSC
        of b's kind, as scipy.sparse.linalg.spsolve gives.

    Raises
    ------
    SingularMatrixError, NotFiniteError, SizeLimitError
        As for LU (a matrix that is not positive definite falls back from
        Cholesky to LU).
    ValueError
        A is rank deficient, b has the wrong number of rows, or A's arrays
        are inconsistent.
    TypeError
        Complex or non-numeric values (the library is real).
    MemoryError
        A factorization could not obtain its memory.
    KeyboardInterrupt
        Ctrl-C during the factorization stops it within a fraction of a
        second; everything it had obtained is freed.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> A = sp.csc_matrix([[4., 1.], [1., 3.]])
    >>> np.allclose(A @ brellis.solve(A, [1., 2.]), [1., 2.])
    True
    """
    A = checked_csc(A)
    if A.shape[0] != A.shape[1]:
        if ordering is not None:
            raise ValueError("ordering: applies to square matrices only")
        return QR(A, order=3, threads=threads).solve(b)
    if _symmetric_with_positive_diagonal(A):
        try:
            return Cholesky(A, ordering=ordering, triangle="upper", threads=threads).solve(b, threads=threads)
        except NotPositiveDefiniteError:
            pass
    x = LU(A, ordering=ordering, threads=threads).solve(b, threads=threads)
    if not np.all(np.isfinite(x.data if sp.issparse(x) else x)):
        raise ValueError("A: singular, the solution is not finite")
    return x


def factorized(A):
    """A function that solves A x = b with A factored once, as scipy.sparse.linalg.factorized returns.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Factored with Cholesky when symmetric with a positive diagonal and
        positive definite, else with LU (code 1, tol 0.1), as solve chooses.

    Returns
    -------
    solve : callable
        solve(b) gives x for b of shape (n,) or (n, k) (or sparse), and
        solve(b, trans='T') the solution of A' x = b. It is the factor
        object itself, so it also pickles.

    Raises
    ------
    ValueError, TypeError, MemoryError
        As for Cholesky and LU; a rectangular A is refused.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> solve = brellis.factorized(sp.csc_matrix([[4., 1.], [1., 3.]]))
    >>> np.allclose(solve(np.array([5., 4.])), [1., 1.])
    True
    """
    a = checked_csc(A)
    if a.shape[0] != a.shape[1]:
        raise ValueError(f"A: the matrix must be square, not {a.shape[0]}-by-{a.shape[1]}")
    # The factors are given A itself, so that their L and U are of A's kind (matrix or array).
    if _symmetric_with_positive_diagonal(a):
        try:
            return Cholesky(A, triangle="upper")
        except NotPositiveDefiniteError:
            pass
    return LU(A)


__all__ = ["Cholesky", "LU", "QR", "solve", "factorized"]
