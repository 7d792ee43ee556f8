"""Brellis for Python: sparse triangular solves, orderings, structure and factorizations.

Every function takes SciPy sparse matrices or arrays of any format, or 2-D NumPy arrays; CSC input
with int32 indices and float64 values is used without copying, anything else is converted once.
Repeated entries are summed, as SciPy reads them; every array is checked before SciPy or the library
reads it. Inputs are never changed; writing into them from another thread during a call is undefined
and may crash the interpreter, as they are viewed without copying. See help() of each function for its arguments, result and errors.

Triangular solves: lsolve, usolve, ltsolve, utsolve; Triangular (a matrix checked once for many solves).
Orderings and structure: min_degree, etree, postorder, column_counts, structural_rank, max_transversal,
strong_components, dm_decompose.
Factorizations: Cholesky, LU, QR (objects that pickle, and serve as A^-1), solve (the method chosen for
A), factorized (a solve function, as SciPy's).
Text: load_triplets, print_matrix.
Threads: set_threads, get_threads (the default of every threads= argument).
Errors: BrellisError and its kinds SingularMatrixError, NotPositiveDefiniteError, NotFiniteError,
SizeLimitError, each also a numpy.linalg.LinAlgError and a ValueError.

Not supported: complex values (the library is real; use SciPy's solvers for complex systems); float32
input is computed in float64 and gives float64 results (there is no single-precision speed-up).
"""

import warnings

from . import errors  # before the core raises any of them
from ._core import get_threads, set_threads
from ._version import __version__
from .errors import BrellisError, NotFiniteError, NotPositiveDefiniteError, SingularMatrixError, SizeLimitError
from .factorizations import LU, QR, Cholesky, factorized, solve
from .structure import (Components, DMDecomposition, Matching, column_counts, dm_decompose, etree,
                        max_transversal, min_degree, postorder, strong_components, structural_rank)
from .text import load_triplets, print_matrix
from .triangular import Triangular, lsolve, ltsolve, usolve, utsolve

__all__ = ["lsolve", "usolve", "ltsolve", "utsolve", "Triangular", "min_degree", "etree", "postorder",
           "column_counts", "structural_rank", "max_transversal", "strong_components", "dm_decompose", "Matching",
           "Components", "DMDecomposition", "Cholesky", "LU", "QR", "solve", "factorized", "load_triplets",
           "print_matrix", "set_threads", "get_threads", "BrellisError", "SingularMatrixError",
           "NotPositiveDefiniteError", "NotFiniteError", "SizeLimitError", "__version__"]

# Earlier names, kept working for code written against them.
_RENAMED = {"amd": "min_degree", "dmperm": "dm_decompose"}


def __getattr__(name):
    if name in _RENAMED:
        warnings.warn(f"brellis.{name} is now brellis.{_RENAMED[name]}", DeprecationWarning, stacklevel=2)
        return globals()[_RENAMED[name]]
    raise AttributeError(f"module 'brellis' has no attribute {name!r}")
