"""The reasons a factorization or solve fails, as exceptions that SciPy-style and ValueError handlers both catch."""

import numpy as np


class BrellisError(np.linalg.LinAlgError, ValueError):
    """A computation of the library failed for a reason of the matrix or its size.

    Also a numpy.linalg.LinAlgError (what SciPy's dense and triangular
    solvers raise) and a ValueError (what this package raised before), so
    either handler catches it. Running out of memory is MemoryError and an
    interrupt is KeyboardInterrupt, never this.
    """


class SingularMatrixError(BrellisError, RuntimeError):
    """The matrix is singular: structurally, or a pivot was exactly zero.

    Also a RuntimeError, which SciPy's splu and factorized raise for a
    singular matrix, so handlers written for them catch it too.
    """


class NotPositiveDefiniteError(BrellisError):
    """Cholesky met a pivot that is not positive: the matrix (or the downdated one) is not positive definite."""


class NotFiniteError(BrellisError):
    """The matrix or a vector holds a NaN or an infinity, or the computation produced one."""


class SizeLimitError(BrellisError):
    """The problem needs more than the library's limits allow (entries of one array, or a dense front)."""


__all__ = ["BrellisError", "SingularMatrixError", "NotPositiveDefiniteError", "NotFiniteError", "SizeLimitError"]
