"""Arguments from SciPy and NumPy to the compiled core's checked matrices, and its results back."""

import numpy as np
import scipy.sparse as sp

from . import _core

INDEX_MAX = 2**31 - 1
GENERAL, LOWER, UPPER = _core.Layout.general, _core.Layout.lower, _core.Layout.upper

# SciPy's sparse arrays (as opposed to its sparse matrices); public from SciPy 1.11 on.
try:
    SPARSE_ARRAY = sp.sparray
except AttributeError:
    from scipy.sparse._arrays import _sparray as SPARSE_ARRAY


def _real_dtype(dtype, name):
    if dtype.kind == "c":
        raise TypeError(f"{name}: complex values are not supported; the library is real")
    if dtype.kind not in "biuf":
        raise TypeError(f"{name}: values of type {dtype} are not numbers")


def _indices(array, name):
    """int32 indices: the same array when it already is one, else a checked copy."""
    array = np.asarray(array)
    if array.dtype == np.int32:
        return array
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name}: index arrays must be integers, not {array.dtype}")
    if array.size and (array.max() > INDEX_MAX or array.min() < -INDEX_MAX - 1):
        raise ValueError(f"{name}: indices beyond 2^31-1 do not fit the library's 32-bit indices")
    return array.astype(np.int32)


def _values(data, name):
    data = np.asarray(data)
    _real_dtype(data.dtype, name)
    return data if data.dtype == np.float64 else data.astype(np.float64)


def _check_compressed(A, name, major, minor):
    """Checks a CSR or BSR matrix's pointers and indices (as the core checks the CSC of its transpose)
    before SciPy's conversion reads them, which trusts them."""
    _core.CheckedCsc(name, minor, major, _indices(A.indptr, name), _indices(A.indices, name), None, GENERAL, True)


def _check_coordinates(A, name):
    rows, cols = A.shape
    for index, bound, what in ((A.row, rows, "row"), (A.col, cols, "column")):
        index = np.asarray(index)
        if index.dtype.kind not in "iu" or index.ndim != 1 or index.shape != np.shape(A.data):
            raise ValueError(f"{name}: {what} indices must be integers, one for each value")
        if index.size and (index.min() < 0 or index.max() >= bound):
            raise ValueError(f"{name}: {what} indices must lie in 0 .. {bound - 1}")


def _scipy_csc(A, name):
    """A sparse A in CSC form; the arrays of CSR, BSR and COO input are checked before SciPy converts them."""
    if A.format == "csc":
        return A
    if A.format == "csr":
        _check_compressed(A, name, *A.shape)
    elif A.format == "bsr":
        R, C = A.blocksize
        _check_compressed(A, name, A.shape[0] // R, A.shape[1] // C)
        if np.shape(A.data)[0] < A.indptr[-1]:
            raise ValueError(f"{name}: the block pointers reach past the stored blocks")
    elif A.format == "coo":
        _check_coordinates(A, name)
    return A.tocsc()


def checked_csc(A, name="A", values=True, layout=GENERAL):
    """A as the core's CheckedCsc: arrays checked once (pointers, indices, shape, triangular layout) and
    repeated entries summed on a copy, as SciPy reads them. CSC input with int32 indices and float64
    values is viewed, not copied; anything else is converted once. values=False checks a pattern."""
    if isinstance(A, _core.CheckedCsc):
        return A
    if sp.issparse(A):
        A = _scipy_csc(A, name)
        data = _values(A.data, name) if values else None
    else:
        array = np.asarray(A)
        _real_dtype(array.dtype, name)
        if array.ndim != 2:
            raise ValueError(f"{name}: a matrix must be two-dimensional, not {array.ndim}-dimensional")
        A = sp.csc_matrix(array.astype(np.float64))
        data = A.data if values else None
    rows, cols = A.shape
    return _core.CheckedCsc(name, rows, cols, _indices(A.indptr, name), _indices(A.indices, name), data, layout)


def scipy_matrix(a, cls=sp.csc_matrix):
    """A SciPy CSC object of a checked matrix's arrays (viewed; a pattern's values are ones)."""
    data = a.data if a.has_values else np.ones(a.indptr[-1])
    return cls((data, a.indices, a.indptr), shape=a.shape)


def dense_columns(b, name="b"):
    """A fresh column-major float64 copy of a 1-D or 2-D right-hand side, to be solved in place."""
    array = np.asarray(b)
    _real_dtype(array.dtype, name)
    if array.ndim not in (1, 2):
        raise ValueError(f"{name}: must be one- or two-dimensional, not {array.ndim}-dimensional")
    return np.array(array, dtype=np.float64, order="F")


def result_class(*inputs):
    """SciPy's sparse-array class when the first sparse input is a sparse array, else csc_matrix."""
    for A in inputs:
        if sp.issparse(A):
            return sp.csc_array if isinstance(A, SPARSE_ARRAY) else sp.csc_matrix
    return sp.csc_matrix


def csc_result(parts, cls=sp.csc_matrix):
    """A SciPy CSC object from the core's (rows, cols, indptr, indices, data)."""
    rows, cols, indptr, indices, data = parts
    return cls((data, indices, indptr), shape=(rows, cols))


def sparse_column(w, name="w"):
    """A vector (dense 1-D or n-by-1, or sparse) as a checked matrix, repeated entries summed; the core
    checks that it is one column of the factor's order."""
    if sp.issparse(w):
        return checked_csc(w, name)
    array = np.asarray(w)
    _real_dtype(array.dtype, name)
    if array.ndim == 2 and array.shape[1] == 1:
        array = array[:, 0]
    if array.ndim != 1:
        raise ValueError(f"{name}: must be a vector")
    return checked_csc(array.reshape(-1, 1), name)


class _Lent:
    """An array's memory offered read-only to NumPy by an object that also holds the array's owner."""

    def __init__(self, array, owner):
        self._array = array
        self._owner = owner
        interface = dict(array.__array_interface__)
        interface["data"] = (interface["data"][0], True)
        self.__array_interface__ = interface


def lent_array(array, owner):
    """A read-only view of array that keeps owner alive for as long as the view lives, so that a
    factor's permutation outlives nothing it describes and costs no copy."""
    return np.asarray(_Lent(array, owner))


def read_only(array):
    # setflags, not flags.writeable =: the flags object NumPy 1.24 makes for the assignment is never freed.
    array.setflags(write=False)
    return array


def frozen_csc(parts, cls):
    """A CSC object built once from the core's arrays, with those arrays made read-only."""
    M = csc_result(parts, cls)
    for array in (M.indptr, M.indices, M.data):
        read_only(array)
    return M
