"""The library's triplet text input and its matrix listing."""

import os

import scipy.sparse as sp

from . import _core
from ._convert import checked_csc


def load_triplets(path):
    """Read a matrix in the triplet text format.

    Parameters
    ----------
    path : str or os.PathLike
        A text file of "row column value" triples, 0-based, separated by any
        white space. Reading stops quietly at the first triple that cannot be
        read whole. The matrix is as large as its largest indices require.
        An index that is not a whole number is truncated toward zero, with a
        UserWarning naming the first one.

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
        entry and the index are named); a path holding a null byte.
    MemoryError
        No memory for the matrix.
    """
    rows, cols, i, j, values = _core.load_triplets(os.fsdecode(path))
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
