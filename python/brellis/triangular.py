"""Sparse triangular solves with dense or sparse right-hand sides."""

import numpy as np
import scipy.sparse as sp

from . import _core
from ._convert import GENERAL, LOWER, UPPER, checked_csc, dense_columns, result_class, scipy_matrix
from .errors import SingularMatrixError

_ORDERS = ("solve", "sorted")


def _solved(b, order, dense, sparse):
    """The solution for b: dense(x) solves a dense copy of b in place, sparse(checked b) returns the
    arrays of a sparse solution (its row count checked against b's)."""
    if order not in _ORDERS:
        raise ValueError(f"order: must be 'solve' or 'sorted', not {order!r}")
    if not sp.issparse(b):
        x = dense_columns(b)
        dense(x)
        return x
    indptr, indices, data = sparse(checked_csc(b, "b"))
    X = result_class(b)((data, indices, indptr), shape=b.shape)
    if order == "sorted":
        X.sort_indices()
    return X


def _with_unit_diagonal(G, lower):
    """G's strict triangle with ones on the diagonal, in the layout the solves need (the diagonal first in
    each column of a lower, last in each column of an upper triangular matrix); G's own diagonal, stored
    or not, is not read."""
    G = scipy_matrix(checked_csc(G, "the triangular matrix", layout=GENERAL))
    if G.shape[0] != G.shape[1]:
        return G  # refused by the check, which names the shape
    strict = sp.tril(G, k=-1) if lower else sp.triu(G, k=1)
    U = (strict + sp.eye(G.shape[0], format="csc")).tocsc()
    U.sort_indices()
    return U


def _triangle(G, lower, unit_diagonal=False):
    if unit_diagonal:
        G = _with_unit_diagonal(G, lower)
    try:
        return checked_csc(G, "the triangular matrix", layout=LOWER if lower else UPPER)
    except ValueError as refused:
        missing = _missing_diagonal(G, lower) if "required layout" in str(refused) else None
        if missing is None:
            raise
        raise SingularMatrixError(f"the triangular matrix: singular, column {missing} has no diagonal entry") from None


def _missing_diagonal(G, lower):
    """For a square G refused for its layout: the first column without a diagonal entry when G is
    triangular on the right side and lacks only diagonals (it is singular, not malformed); else None."""
    try:
        M = scipy_matrix(checked_csc(G, "the triangular matrix", layout=GENERAL)).tocoo()
    except ValueError:
        return None  # malformed, which the layout's refusal says
    if M.shape[0] != M.shape[1] or np.any(M.row < M.col if lower else M.row > M.col):
        return None
    present = np.zeros(M.shape[0], dtype=bool)
    present[M.row[M.row == M.col]] = True
    return int(np.argmin(present)) if not present.all() else None


def _solve(G, b, lower, transposed, order, unit_diagonal):
    g = _triangle(G, lower, unit_diagonal)
    return _solved(b, order, lambda x: _core.solve_dense(transposed, g, x),
                   lambda b: _core.solve_sparse(transposed, g, b))


class Triangular:
    """A sparse triangular matrix checked and copied once, for many solves.

    The one-call solves (lsolve and the others) check the matrix on every
    call, in time proportional to its entries. This copy is checked when
    made, so its sparse solves take time proportional to the work alone and
    its dense solves add nothing to the library's.

    Every kind of solve on one object may run from several threads at once.

    Parameters
    ----------
    G : sparse matrix or 2-D array, n-by-n
        In the layout of lsolve (lower) or usolve (upper). Copied: later
        changes to G do not reach this object.
    lower : bool, optional
        Whether G is lower (default) or upper triangular.
    unit_diagonal : bool, optional
        As for lsolve: the diagonal taken to be ones and not read.

    Raises
    ------
    ValueError, TypeError, MemoryError
        As for lsolve and usolve.

    Examples
    --------
    >>> import numpy as np, scipy.sparse as sp, brellis
    >>> T = brellis.Triangular(sp.csc_matrix([[2., 0.], [1., 1.]]))
    >>> T.solve([2., 3.]), T.solve_transposed([4., 2.])
    (array([1., 2.]), array([1., 2.]))
    """

    def __init__(self, G, lower=True, unit_diagonal=False):
        self._core = _core.TriangularMatrix(_triangle(G, bool(lower), unit_diagonal))

    @property
    def shape(self):
        n = self._core.order()
        return (n, n)

    @property
    def lower(self):
        return self._core.lower()

    def solve(self, b, order="solve"):
        """x with G @ x = b; b, order and the result as for lsolve and usolve."""
        return _solved(b, order, lambda x: self._core.solve_dense(False, x),
                       lambda b: self._core.solve_sparse(False, b))

    def solve_transposed(self, b, order="solve"):
        """x with G.T @ x = b; b, order and the result as for ltsolve and utsolve."""
        return _solved(b, order, lambda x: self._core.solve_dense(True, x),
                       lambda b: self._core.solve_sparse(True, b))


_DOC = """Solve {equation} for a sparse {kind} triangular {name}.

Parameters
----------
{name} : sparse matrix or array (any SciPy format) or 2-D NumPy array, n-by-n
    {layout}
    CSC input with int32 indices and float64 values is used without
    copying; anything else is converted once. {name} is never changed.
b : array_like, shape (n,) or (n, k); or sparse matrix, n-by-k
    The right-hand side, one system per column.
order : {{'solve', 'sorted'}}, optional
    For a sparse b: 'solve' (default) keeps each column's entries in the
    order the solve computed them (every entry before those that depend
    on it); 'sorted' sorts them by row.
unit_diagonal : bool, optional
    True: the diagonal is taken to be all ones and {name}'s own diagonal,
    stored or not, is not read (as scipy.sparse.linalg.spsolve_triangular
    does); the strict triangle is copied once with unit entries added.

Returns
-------
x : ndarray of float64, the shape of b; or sparse CSC, n-by-k
    Dense for a dense b. For a sparse b, a CSC result of the same kind
    (matrix or array) holding exactly the solution's pattern: every row
    the solve reached, an exact zero included.{sparse_note}

Raises
------
brellis.SingularMatrixError
    {name} is {kind} triangular but lacks a diagonal entry (a
    numpy.linalg.LinAlgError, as SciPy raises, and a ValueError).
ValueError
    {name} is not square, not {kind} triangular in the required layout, or
    its arrays are inconsistent (pointers, indices, lengths); b has the
    wrong number of rows; indices beyond 2^31-1.
TypeError
    Complex or non-numeric values: the library is real (solve the real and
    the imaginary parts of b one after the other; for a complex {name}, use
    scipy.sparse.linalg.spsolve_triangular). float32 input is solved in
    float64 and the result is float64.
MemoryError
    The library could not obtain its workspace.

Notes
-----
The matrix is checked on every call, in time proportional to its entries
(without the GIL); for many solves with one matrix, brellis.Triangular
checks it once. Repeated entries of {name} or b are summed, as SciPy reads
them. A zero stored on the diagonal is divided by as IEEE arithmetic does
(infinities or NaNs), as in the library. The GIL is released while the
library checks and solves. The arrays passed in are viewed without copying:
writing into them from another thread during the call is undefined and may
crash the interpreter.
The sparse solve marks the column pointers it visits in a private copy,
so readers of the caller's arrays never see the marks.

Examples
--------
>>> import numpy as np, scipy.sparse as sp, brellis
>>> {name} = sp.csc_matrix({example})
>>> brellis.{func}({name}, np.array({rhs}))
array({solution})
"""

_LOWER_LAYOUT = "Every column holds its diagonal entry first, then rows below it."
_UPPER_LAYOUT = "Every column holds its diagonal entry last, after rows above it."
_TRANSPOSED_NOTE = ("\n    A sparse b is solved with the transpose formed once (time"
                    "\n    proportional to the entries of the matrix).")
_DIRECT_NOTE = ("\n    The solve itself takes time proportional to the work it does; the"
                "\n    checks of the matrix take time proportional to its entries.")


def lsolve(L, b, order="solve", unit_diagonal=False):
    return _solve(L, b, True, False, order, unit_diagonal)


def usolve(U, b, order="solve", unit_diagonal=False):
    return _solve(U, b, False, False, order, unit_diagonal)


def ltsolve(L, b, order="solve", unit_diagonal=False):
    return _solve(L, b, True, True, order, unit_diagonal)


def utsolve(U, b, order="solve", unit_diagonal=False):
    return _solve(U, b, False, True, order, unit_diagonal)


lsolve.__doc__ = _DOC.format(equation="L @ x = b", kind="lower", name="L", layout=_LOWER_LAYOUT,
                             sparse_note=_DIRECT_NOTE, func="lsolve", example="[[2., 0.], [1., 1.]]",
                             rhs="[2., 3.]", solution="[1., 2.]")
usolve.__doc__ = _DOC.format(equation="U @ x = b", kind="upper", name="U", layout=_UPPER_LAYOUT,
                             sparse_note=_DIRECT_NOTE, func="usolve", example="[[2., 1.], [0., 1.]]",
                             rhs="[4., 2.]", solution="[1., 2.]")
ltsolve.__doc__ = _DOC.format(equation="L.T @ x = b", kind="lower", name="L", layout=_LOWER_LAYOUT,
                              sparse_note=_TRANSPOSED_NOTE, func="ltsolve", example="[[2., 0.], [1., 1.]]",
                              rhs="[4., 2.]", solution="[1., 2.]")
utsolve.__doc__ = _DOC.format(equation="U.T @ x = b", kind="upper", name="U", layout=_UPPER_LAYOUT,
                              sparse_note=_TRANSPOSED_NOTE, func="utsolve", example="[[2., 1.], [0., 1.]]",
                              rhs="[2., 3.]", solution="[1., 2.]")

__all__ = ["lsolve", "usolve", "ltsolve", "utsolve", "Triangular"]
