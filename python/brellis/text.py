"""The library's triplet text input and its matrix listing."""

import operator
import os

import scipy.sparse as sp

from . import _core
from ._convert import checked_csc


def load_triplets(path, shape=None):
    """Read a matrix in the triplet text format.

    Parameters
    ----------
    path : str or os.PathLike
        A text file of "row column value" triples, 0-based, separated by any
        white space. Reading stops quietly at the first triple that cannot be
        read whole. An index that is not a whole number is truncated toward
        zero, with a UserWarning naming the first one.
    shape : (int, int), optional
        The matrix's shape; by default as large as its largest indices
        require. An index outside a given shape is a ValueError.

    Returns
    -------
    A : scipy.sparse.coo_matrix
        The triplets in file order; a repeated position stays repeated (it is
        summed on conversion to CSC or CSR).

    Raises
    ------
    OSError
        The file cannot be opened or read, or is a directory
        (IsADirectoryError).
    ValueError
        An index that is negative, not a number, or beyond 2147483646 (the
        entry and the index are named), or outside the given shape; a path
        holding a null byte.
    MemoryError
        No memory for the matrix.
    """
    rows, cols, i, j, values = _core.load_triplets(os.fsdecode(path))
    if shape is not None:
        shape = tuple(operator.index(d) for d in shape)
        if len(shape) != 2 or min(shape) < 0:
            raise ValueError(f"shape: must be two sizes of at least 0, not {shape}")
        if rows > shape[0] or cols > shape[1]:
            raise ValueError(f"{os.fsdecode(path)}: an entry at row {rows - 1} or column {cols - 1} lies outside "
                             f"the shape {shape[0]}-by-{shape[1]}")
        rows, cols = shape
    return sp.coo_matrix((values, (i, j)), shape=(rows, cols))


def print_matrix(A, brief=True):
    """Print A with the library's listing: banner, sizes, 1-norm, then every column's entries.

    Parameters
    ----------
    A : sparse matrix or 2-D array
    brief : bool, optional
        Stop after the first 22 stored entries (default).

    Notes
    -----
    The listing goes to the process's standard output (file descriptor 1),
    not through sys.stdout, which is flushed first.
    """
    _core.print_matrix(checked_csc(A), bool(brief))


__all__ = ["load_triplets", "print_matrix"]
