"""Arguments from SciPy and NumPy to the compiled core's arrays, and its results back."""

import numpy as np
import scipy.sparse as sp

INDEX_MAX = 2**31 - 1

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


def as_csc(A, name="A"):
    """A as a SciPy CSC matrix or array, converted only when it is in another form."""
    if sp.issparse(A):
        return A if A.format == "csc" else A.tocsc()
    array = np.asarray(A)
    _real_dtype(array.dtype, name)
    if array.ndim != 2:
        raise ValueError(f"{name}: a matrix must be two-dimensional, not {array.ndim}-dimensional")
    return sp.csc_matrix(array)


def csc_arrays(A, name="A", values=True):
    """(rows, cols, indptr, indices, data) for the core: int32 indices and float64 values, A's own
    arrays where they already are so (CSC input is viewed, not copied); data is None for a pattern."""
    A = as_csc(A, name)
    rows, cols = A.shape
    if rows > INDEX_MAX or cols > INDEX_MAX:
        raise ValueError(f"{name}: dimensions beyond 2^31-1 do not fit the library's 32-bit indices")
    indptr = _indices(A.indptr, name)
    indices = _indices(A.indices, name)
    data = None
    if values:
        _real_dtype(A.data.dtype, name)
        data = A.data if A.data.dtype == np.float64 else A.data.astype(np.float64)
    return (rows, cols, indptr, indices, data)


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


def sparse_column(w, rows, name="w"):
    """A vector (dense 1-D, or sparse with one column) as an n-by-1 CSC matrix with duplicates summed."""
    if sp.issparse(w):
        W = sp.csc_matrix(w, dtype=np.float64 if w.dtype.kind != "c" else w.dtype, copy=True)
    else:
        array = np.asarray(w)
        _real_dtype(array.dtype, name)
        if array.ndim == 2 and array.shape[1] == 1:
            array = array[:, 0]
        if array.ndim != 1:
            raise ValueError(f"{name}: must be a vector")
        W = sp.csc_matrix(array.astype(np.float64).reshape(-1, 1))
    if W.shape != (rows, 1):
        raise ValueError(f"{name}: expected a column of {rows} rows, got shape {W.shape}")
    W.sum_duplicates()
    return W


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
