"""Orderings, trees, matchings and block decompositions checked against their definitions and SciPy."""

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.sparse.csgraph import connected_components
from scipy.sparse.csgraph import structural_rank as scipy_structural_rank

import brellis
from conftest import (assert_permutation, assert_unchanged, fixture_matrix, grid_laplacian, random_unsymmetric,
                      snapshot)

FIXTURES = ["amgx12", "ani1_nonsymm", "bp1400", "fmm_row3x4", "jl_test11x12", "kepner_gilbert", "nist_ex1",
            "smallmesh"]


def cholesky_fill(A):
    """Entries of the Cholesky factor of the pattern of A, from the counts."""
    return int(brellis.column_counts(sp.triu(A).tocsc()).sum())


@pytest.mark.parametrize("k", [8, 15])
def test_minimum_degree_fills_less_than_the_natural_order_on_grids(k):
    A = grid_laplacian(k)
    p = brellis.min_degree(A)
    assert_permutation(p, k * k)
    assert cholesky_fill(A[p][:, p]) < 0.8 * cholesky_fill(A)


@pytest.mark.parametrize("code", [0, 1, 2, 3])
def test_every_ordering_code_gives_a_permutation(code):
    A = fixture_matrix("bp1400")
    before = snapshot(A)
    assert_permutation(brellis.min_degree(A, code), A.shape[1])
    assert_unchanged(before, A)


def test_the_elimination_tree_is_the_first_subdiagonal_row_of_each_factor_column():
    A = grid_laplacian(5) + sp.eye(25)
    L = np.linalg.cholesky(A.toarray())
    expected = [next((i for i in range(k + 1, 25) if L[i, k] != 0), -1) for k in range(25)]
    assert brellis.etree(A).tolist() == expected
    assert brellis.column_counts(A).tolist() == np.count_nonzero(L, axis=0).tolist()


def test_the_tree_and_counts_of_ata_are_those_of_the_product():
    A = fixture_matrix("ani1_nonsymm")
    C = (A.T @ A).tocsc()
    assert brellis.etree(A, ata=True).tolist() == brellis.etree(C).tolist()
    assert brellis.column_counts(A, ata=True).tolist() == brellis.column_counts(C).tolist()


def test_postorder_puts_every_node_after_its_descendants_and_subtrees_together():
    parent = brellis.etree(grid_laplacian(6))
    post = brellis.postorder(parent)
    assert_permutation(post, 36)
    position = np.empty(36, dtype=int)
    position[post] = np.arange(36)
    for node, up in enumerate(parent):
        if up >= 0:
            assert position[node] < position[up]
    assert brellis.postorder([2, 2, -1]).tolist() == [0, 1, 2]
    assert brellis.postorder([-1, 0, 0]).tolist() == [1, 2, 0]


@pytest.mark.parametrize("name", FIXTURES)
def test_structural_rank_and_matching_agree_with_scipy(name):
    A = fixture_matrix(name)
    assert brellis.structural_rank(A) == scipy_structural_rank(A)
    for seed in (0, -1, 7):
        rows, cols = brellis.max_transversal(A, seed)
        matched = np.flatnonzero(cols >= 0)
        assert len(matched) == scipy_structural_rank(A)
        assert np.all(rows[cols[matched]] == matched)
        assert np.all(A[cols[matched], matched] != 0)


def block_upper_triangular(M, row_bounds, col_bounds):
    """Whether every entry of M lies in or right of its diagonal block (rows' block <= columns')."""
    C = sp.coo_matrix(M)
    row_block = np.searchsorted(row_bounds, C.row, side="right") - 1
    col_block = np.searchsorted(col_bounds, C.col, side="right") - 1
    return bool(np.all(row_block <= col_block))


@pytest.mark.parametrize("name", ["amgx12", "bp1400", "kepner_gilbert", "nist_ex1", "smallmesh"])
def test_strong_components_give_block_triangular_form_with_scipys_components(name):
    A = fixture_matrix(name)
    before = snapshot(A)
    perm, bounds = brellis.strong_components(A)
    assert_permutation(perm, A.shape[0])
    assert bounds[0] == 0 and bounds[-1] == A.shape[0]
    assert len(bounds) - 1 == connected_components(A, directed=True, connection="strong")[0]
    assert block_upper_triangular(A[perm][:, perm], bounds, bounds)
    assert_unchanged(before, A)


@pytest.mark.parametrize("name", FIXTURES)
def test_dulmage_mendelsohn_blocks_are_upper_triangular(name):
    A = fixture_matrix(name)
    D = brellis.dm_decompose(A)
    m, n = A.shape
    assert_permutation(D.row_perm, m)
    assert_permutation(D.col_perm, n)
    assert D.coarse_rows[-1] == m and D.coarse_cols[-1] == n
    assert np.all(np.diff(D.coarse_rows) >= 0) and np.all(np.diff(D.coarse_cols) >= 0)
    assert block_upper_triangular(A[D.row_perm][:, D.col_perm], D.row_bounds, D.col_bounds)
    # The square part has a zero-free diagonal: its size is the rank minus the other parts' matches.
    assert D.coarse_cols[3] - D.coarse_cols[2] == D.coarse_rows[2] - D.coarse_rows[1]


def test_an_unsymmetric_matrix_has_full_structural_rank_and_one_permutation_of_each_kind():
    A = random_unsymmetric(40, seed=3)
    assert brellis.structural_rank(A) == 40
    assert_permutation(brellis.dm_decompose(A, seed=5).col_perm, 40)
