"""Orderings, elimination trees and the structure of a sparse pattern."""

from collections import namedtuple

import numpy as np

from . import _core
from ._convert import INDEX_MAX, checked_csc

Matching = namedtuple("Matching", ["row_match", "col_match"])
Components = namedtuple("Components", ["perm", "bounds"])
DMDecomposition = namedtuple("DMDecomposition",
                             ["row_perm", "col_perm", "row_bounds", "col_bounds", "coarse_rows", "coarse_cols"])

_ORDERING_CODES = {
    0: "the natural order",
    1: "A + A' (A'A when A is not square)",
    2: "A'A after removing dense rows",
    3: "A'A",
}


def _pattern(A):
    return checked_csc(A, values=False)


def _seed(seed):
    seed = int(seed)
    if not -INDEX_MAX - 1 <= seed <= INDEX_MAX:
        raise ValueError("seed: must fit in 32 bits")
    return seed


def ordering_code(code):
    """The ordering code as an int, checked: 0 natural, 1 A+A', 2 A'A without dense rows, 3 A'A."""
    if isinstance(code, bool) or int(code) != code or int(code) not in _ORDERING_CODES:
        raise ValueError(f"ordering code must be 0, 1, 2 or 3, not {code!r}")
    return int(code)


def min_degree(A, code=1):
    """Approximate minimum degree ordering of the columns of A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
        Only the pattern is read.
    code : {0, 1, 2, 3}, optional
        The graph ordered: 0 none (the natural order), 1 the pattern of
        A + A' (of A'A when A is not square; default), 2 A'A after rows with
        more than max(16, 10*sqrt(n)) entries are removed, 3 A'A.

    Returns
    -------
    p : ndarray of int32, length n
        A permutation of 0 .. n-1: column p[k] of A comes k-th, so that
        A[p][:, p] (code 1) or A[:, p] (codes 2, 3) has less fill when factored.

    Raises
    ------
    ValueError
        An unknown code, or inconsistent arrays.
    MemoryError
        The ordering could not obtain its memory.

    Examples
    --------
    >>> import scipy.sparse as sp, brellis
    >>> A = sp.random(50, 50, density=0.05, format="csc", random_state=1) + sp.eye(50)
    >>> p = brellis.min_degree(A)
    >>> sorted(p) == list(range(50))
    True
    """
    return _core.min_degree(ordering_code(code), _pattern(A))


def etree(A, ata=False):
    """Elimination tree of A (from its upper triangle), or of A'A without forming it.

    Parameters
    ----------
    A : sparse matrix or 2-D array
        Square unless ata is true. Only the pattern is read.
    ata : bool, optional
        The tree of A'A instead of A.

    Returns
    -------
    parent : ndarray of int32, length n
        The parent of each column, -1 for roots; parent[k] > k.

    Raises
    ------
    ValueError
        A not square (without ata), or inconsistent arrays.
    MemoryError
        No memory for the workspace.
    """
    return _core.elimination_tree(_pattern(A), bool(ata))


def postorder(parent):
    """A postorder of a forest given by its parent array.

    Parameters
    ----------
    parent : array_like of int, length n
        parent[k] is -1 for a root, otherwise a node 0 .. n-1; no cycles.

    Returns
    -------
    post : ndarray of int32, length n
        post[k] is the k-th node: every node after its descendants, roots and
        children in increasing order.

    Raises
    ------
    ValueError
        An entry out of range, or a cycle.
    """
    parent = np.asarray(parent)
    if parent.dtype.kind not in "iu":
        raise TypeError(f"parent: must hold integers, not {parent.dtype}")
    if parent.ndim != 1:
        raise ValueError("parent: must be one-dimensional")
    if parent.size and (parent.max() > INDEX_MAX or parent.min() < -1):
        raise ValueError("parent: entries must be -1 or node numbers")
    return _core.postorder(np.ascontiguousarray(parent, dtype=np.int32))


def column_counts(A, ata=False):
    """Entries of each column of the Cholesky factor of A (or of A'A), diagonal included.

    Parameters
    ----------
    A : sparse matrix or 2-D array
        Square unless ata is true; its upper triangle gives the symmetric
        pattern. Only the pattern is read.
    ata : bool, optional
        Counts for A'A instead of A, without forming A'A.

    Returns
    -------
    counts : ndarray of int32, length n
        The tree and postorder the counts rest on are computed from A here.

    Raises
    ------
    ValueError
        A not square (without ata), or inconsistent arrays.
    MemoryError
        No memory for the workspaces.
    """
    return _core.column_counts(_pattern(A), bool(ata))


def max_transversal(A, seed=0):
    """A maximum matching of the rows and columns of A's pattern.

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
    seed : int, optional
        Order in which columns start their searches: 0 natural, -1 reverse,
        any other value a shuffle reproducible from it.

    Returns
    -------
    Matching(row_match, col_match)
        row_match[i] is the column matched to row i, col_match[j] the row
        matched to column j; -1 when unmatched. The number of pairs is the
        structural rank.

    Raises
    ------
    ValueError
        Inconsistent arrays, or a seed that does not fit in 32 bits.
    MemoryError
        No memory for the workspace.
    """
    a = _pattern(A)
    match = _core.max_transversal(a, _seed(seed))
    return Matching(match[:a.shape[0]], match[a.shape[0]:])


def structural_rank(A):
    """The structural rank of A: the size of a maximum matching of its pattern.

    Parameters
    ----------
    A : sparse matrix or 2-D array

    Returns
    -------
    rank : int

    Raises
    ------
    ValueError, MemoryError
        As for max_transversal.
    """
    return int(np.count_nonzero(max_transversal(A).col_match >= 0))


def strong_components(A):
    """Strongly connected components of the directed graph of a square A.

    Parameters
    ----------
    A : sparse matrix or 2-D array, n-by-n
        Column j has an edge to every row stored in it.

    Returns
    -------
    Components(perm, bounds)
        perm groups the nodes by component (increasing within each);
        component b is perm[bounds[b]:bounds[b+1]]. A[perm][:, perm] is block
        upper triangular with the components as diagonal blocks.

    Raises
    ------
    ValueError
        A not square, or inconsistent arrays.
    MemoryError
        No memory for the workspaces.
    """
    perm, bounds = _core.strong_components(_pattern(A))
    return Components(perm, bounds)


def dm_decompose(A, seed=0):
    """Dulmage-Mendelsohn decomposition: permutations to block upper triangular form.

    Parameters
    ----------
    A : sparse matrix or 2-D array, m-by-n
    seed : int, optional
        Passed to the maximum matching (see max_transversal).

    Returns
    -------
    DMDecomposition(row_perm, col_perm, row_bounds, col_bounds, coarse_rows, coarse_cols)
        A[row_perm][:, col_perm] is block upper triangular. Fine block b covers
        permuted rows row_bounds[b]:row_bounds[b+1] and columns
        col_bounds[b]:col_bounds[b+1]. coarse_rows and coarse_cols (5 entries
        each) bound the coarse blocks: the underdetermined part, the square
        part, the overdetermined part.

    Raises
    ------
    ValueError
        Inconsistent arrays, or a seed that does not fit in 32 bits.
    MemoryError
        No memory for the decomposition.
    """
    return DMDecomposition(*_core.dm_decompose(_pattern(A), _seed(seed)))


__all__ = ["min_degree", "etree", "postorder", "column_counts", "max_transversal", "structural_rank",
           "strong_components", "dm_decompose", "Matching", "Components", "DMDecomposition"]
