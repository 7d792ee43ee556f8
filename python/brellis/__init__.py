"""Brellis for Python: sparse triangular solves, orderings, structure and factorizations.

Every function takes SciPy sparse matrices or arrays of any format, or 2-D NumPy arrays; CSC input
with int32 indices and float64 values is used without copying, anything else is converted once.
Repeated entries are summed, as SciPy reads them; every array is checked before SciPy or the library
reads it. Inputs are never changed; writing into them from another thread during a call is undefined
and may crash the interpreter, as they are viewed without copying. See help() of each function for its arguments, result and errors.

Triangular solves: lsolve, usolve, ltsolve, utsolve; Triangular (a matrix checked once for many solves).
Orderings and structure: amd, etree, postorder, column_counts, structural_rank, max_transversal,
strong_components, dmperm.
Factorizations: Cholesky, LU, QR, and solve (the method chosen for A).
Text: load_triplets, print_matrix.
Threads: set_threads, get_threads (the default of every threads= argument).
Errors: BrellisError and its kinds SingularMatrixError, NotPositiveDefiniteError, NotFiniteError,
SizeLimitError, each also a numpy.linalg.LinAlgError and a ValueError.
"""

from . import errors  # before the core raises any of them
from ._core import get_threads, set_threads
from .errors import BrellisError, NotFiniteError, NotPositiveDefiniteError, SingularMatrixError, SizeLimitError
from .factorizations import LU, QR, Cholesky, solve
from .structure import (Components, DMDecomposition, Matching, amd, column_counts, dmperm, etree,
                        max_transversal, postorder, strong_components, structural_rank)
from .text import load_triplets, print_matrix
from .triangular import Triangular, lsolve, ltsolve, usolve, utsolve

__version__ = "3.1.4"

__all__ = ["lsolve", "usolve", "ltsolve", "utsolve", "Triangular", "amd", "etree", "postorder", "column_counts",
           "structural_rank", "max_transversal", "strong_components", "dmperm", "Matching", "Components",
           "DMDecomposition", "Cholesky", "LU", "QR", "solve", "load_triplets", "print_matrix", "set_threads",
           "get_threads", "BrellisError", "SingularMatrixError", "NotPositiveDefiniteError", "NotFiniteError",
           "SizeLimitError"]
