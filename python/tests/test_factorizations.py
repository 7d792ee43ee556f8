"""Cholesky, LU, QR and solve: factors against the matrix, solutions against residuals and NumPy."""

import numpy as np
import pytest
import scipy.sparse as sp

import brellis
from conftest import assert_permutation, assert_unchanged, fixture_matrix, grid_laplacian, random_unsymmetric, snapshot


def relative_residual(A, x, b):
    return np.linalg.norm(A @ x - b) / np.linalg.norm(b)


@pytest.mark.parametrize("order", [0, 1, 2, 3])
def test_cholesky_factors_reproduce_the_permuted_matrix_and_solve(spd, order):
    before = snapshot(spd)
    F = brellis.Cholesky(spd, order=order)
    p = F.perm
    assert_permutation(p, 36)
    L = F.L
    assert sp.isspmatrix_csc(L) and abs(sp.triu(L, k=1)).sum() == 0
    np.testing.assert_allclose((L @ L.T).toarray(), spd[p][:, p].toarray(), atol=1e-12)
    b = np.random.default_rng(1).standard_normal((36, 2))
    assert relative_residual(spd, F.solve(b), b) < 1e-13
    assert_unchanged(before, spd)


@pytest.mark.parametrize("triangle, given", [("upper", sp.triu), ("lower", sp.tril)])
def test_cholesky_uses_the_triangle_it_is_told_and_ignores_the_other(spd, triangle, given):
    x_full = brellis.Cholesky(spd).solve(np.ones(36))
    # The other triangle holds garbage that must not be read.
    garbled = given(spd) + (sp.tril(spd, k=-1) if triangle == "upper" else sp.triu(spd, k=1)) * 7.0
    np.testing.assert_array_equal(brellis.Cholesky(given(spd), triangle=triangle).solve(np.ones(36)), x_full)
    np.testing.assert_array_equal(brellis.Cholesky(garbled, triangle=triangle).solve(np.ones(36)), x_full)


def nudged(A, i, j, by):
    A = A.tolil(copy=True)
    A[i, j] += by
    return A.tocsc()


@pytest.mark.parametrize("make, entry", [
    (lambda A: sp.triu(A).tocsc(), "(0, 1)"),             # one triangle only: the mirrors are missing
    (lambda A: nudged(A, 3, 9, 1e-9), "(3, 9)"),          # a value differs
    (lambda A: nudged(A, 30, 2, 1.0), "(30, 2)"),        # an entry without a mirror below the diagonal
    (lambda A: nudged(A, 0, 35, 1.0), "(0, 35)"),        # ... and above it, in the last column
])
def test_cholesky_refuses_an_unsymmetric_matrix_and_says_where(spd, make, entry):
    with pytest.raises(ValueError, match=r"not symmetric \(entry " + entry.replace("(", r"\(").replace(")", r"\)")):
        brellis.Cholesky(make(spd))


def test_symmetry_is_checked_on_unsorted_rows_and_repeated_entries(spd):
    # The same symmetric matrix stored with its rows reversed and an entry split in two.
    coo = spd.tocoo()
    rows, cols, vals = coo.row[::-1], coo.col[::-1], coo.data[::-1].copy()
    first = np.flatnonzero(rows != cols)[0]
    vals[first] /= 2
    A = sp.csc_matrix((np.append(vals, vals[first]), (np.append(rows, rows[first]), np.append(cols, cols[first]))),
                      shape=spd.shape)
    A.has_sorted_indices = False
    np.testing.assert_array_equal(brellis.Cholesky(A).solve(np.ones(36)), brellis.Cholesky(spd).solve(np.ones(36)))


def test_update_and_downdate_give_the_factors_of_the_modified_matrix(spd):
    F = brellis.Cholesky(spd)
    # A column of L, in A's numbering, lies in the pattern of L's column for its first row.
    w = np.zeros(36)
    w[F.perm] = F.L[:, 7].toarray().ravel() * 0.5
    F.update(w)
    b = np.arange(36.0)
    A_plus = spd + np.outer(w, w)
    assert relative_residual(A_plus, F.solve(b), b) < 1e-12
    F.downdate(sp.csc_matrix(w.reshape(-1, 1)))
    assert relative_residual(spd.toarray(), F.solve(b), b) < 1e-12


def test_a_failed_downdate_leaves_the_factors_as_they_were():
    F = brellis.Cholesky(sp.csc_matrix([[4.0]]))
    with pytest.raises(ValueError, match="not be positive definite"):
        F.downdate([2.0])
    assert F.L.toarray().tolist() == [[2.0]]


@pytest.mark.parametrize("order, tol", [(0, 1.0), (1, 1.0), (1, 0.1), (3, 0.0)])
def test_lu_factors_reproduce_the_permuted_matrix_and_solve(order, tol):
    A = random_unsymmetric(50, seed=order)
    before = snapshot(A)
    F = brellis.LU(A, order=order, tol=tol)
    p, q = F.row_perm, F.col_perm
    assert_permutation(p, 50)
    assert_permutation(q, 50)
    L, U = F.L, F.U
    assert abs(sp.triu(L, k=1)).sum() == 0 and np.all(L.diagonal() == 1)
    assert abs(sp.tril(U, k=-1)).sum() == 0
    np.testing.assert_allclose((L @ U).toarray(), A[p][:, q].toarray(), atol=1e-12)
    b = np.random.default_rng(2).standard_normal(50)
    assert relative_residual(A, F.solve(b), b) < 1e-12
    assert_unchanged(before, A)


def convection_diffusion_3d(k, wind):
    """The 7-point Laplacian on a k^3 grid plus wind times a central first difference along each axis."""
    one = sp.diags([-1 - wind / 2, 2.0, -1 + wind / 2], [-1, 0, 1], shape=(k, k))
    eye = sp.identity(k)
    return sp.csc_matrix(sp.kron(sp.kron(one, eye), eye) + sp.kron(sp.kron(eye, one), eye) + sp.kron(sp.kron(eye, eye), one))


@pytest.mark.parametrize("method", ["blocked", "columns"])
@pytest.mark.parametrize("wind", [1.5, 12.0])
def test_both_lu_methods_reproduce_the_permuted_grid_and_solve(method, wind):
    A = convection_diffusion_3d(8, wind)
    F = brellis.LU(A, tol=0.1, method=method)
    p, q = F.row_perm, F.col_perm
    assert_permutation(p, 512)
    assert_permutation(q, 512)
    L, U = F.L, F.U
    assert abs(sp.triu(L, k=1)).sum() == 0 and np.all(L.diagonal() == 1)
    assert abs(sp.tril(U, k=-1)).sum() == 0
    np.testing.assert_allclose((L @ U).toarray(), A[p][:, q].toarray(), atol=1e-12)
    b = np.random.default_rng(4).standard_normal(512)
    assert relative_residual(A, F.solve(b), b) < 1e-12


def test_lu_keeps_a_diagonal_within_the_default_threshold_and_partial_pivoting_exchanges_it():
    A = sp.csc_matrix([[0.5, 1.0], [1.0, 1.0]])
    for tol, rows in ((None, [0, 1]), (0.1, [0, 1]), (1.0, [1, 0])):
        F = brellis.LU(A, order=0) if tol is None else brellis.LU(A, order=0, tol=tol)
        assert F.row_perm.tolist() == rows
        assert abs(F.L).max() <= 10
        np.testing.assert_allclose((F.L @ F.U).toarray(), A[F.row_perm][:, F.col_perm].toarray(), atol=1e-15)
    np.testing.assert_allclose(brellis.solve(A, [3.0, 4.0]), [2.0, 2.0])


def test_lu_exchanges_rows_for_a_zero_diagonal():
    F = brellis.LU(sp.csc_matrix([[0.0, 1.0], [1.0, 0.0]]), order=0)
    assert F.row_perm.tolist() == [1, 0]
    np.testing.assert_array_equal(F.solve([3.0, 5.0]), [5.0, 3.0])


@pytest.mark.parametrize("shape", [(40, 15), (15, 40), (30, 30)])
def test_qr_solves_least_squares_and_minimum_norm_problems_as_numpy_does(shape):
    rng = np.random.default_rng(3)
    A = (sp.random(*shape, density=0.2, random_state=rng) + sp.eye(*shape)).tocsc()
    b = rng.standard_normal(shape[0])
    F = brellis.QR(A)
    x = F.solve(b)
    np.testing.assert_allclose(x, np.linalg.lstsq(A.toarray(), b, rcond=None)[0], atol=1e-10)
    M = A if shape[0] >= shape[1] else A.T
    q = F.col_perm
    R = F.R
    assert R.shape == (M.shape[1], M.shape[1]) and abs(sp.tril(R, k=-1)).sum() == 0
    np.testing.assert_allclose((R.T @ R).toarray(), (M[:, q].T @ M[:, q]).toarray(), atol=1e-10)


def test_qr_of_the_textbook_example():
    A = sp.csc_matrix([[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]])
    np.testing.assert_allclose(brellis.QR(A, order=0).solve([1.0, 2.0, 4.0]), [31 / 18, -2 / 9])
    np.testing.assert_allclose(brellis.QR(sp.csc_matrix([[1.0, 2.0, 3.0]]), order=0).solve([6.0]),
                               [3 / 7, 6 / 7, 9 / 7])


@pytest.mark.parametrize("A", [
    grid_laplacian(7),                                      # Cholesky
    sp.csc_matrix([[1.0, 2.0], [2.0, 1.0]]),                 # symmetric, indefinite: LU after Cholesky
    random_unsymmetric(30, seed=4),                          # LU
    fixture_matrix("isai_spd"),
    sp.random(30, 12, density=0.3, random_state=5, format="csc") + sp.eye(30, 12),  # least squares
], ids=["spd", "indefinite", "unsymmetric", "fixture", "tall"])
def test_solve_chooses_a_method_that_solves(A):
    b = np.random.default_rng(6).standard_normal((A.shape[0], 2))
    x = brellis.solve(A, b)
    np.testing.assert_allclose(x, np.linalg.lstsq(A.toarray(), b, rcond=None)[0], atol=1e-9)


def test_factors_answer_as_the_one_call_solvers_do_for_every_right_hand_side_shape(spd):
    b = np.arange(36.0)
    for F in (brellis.Cholesky(spd), brellis.LU(spd), brellis.QR(spd)):
        np.testing.assert_allclose(F.solve(b.reshape(-1, 1))[:, 0], F.solve(b), rtol=1e-14)
        x = F.solve(sp.csc_matrix(b.reshape(-1, 1)))
        assert sp.isspmatrix_csc(x)
        np.testing.assert_allclose(x.toarray()[:, 0], F.solve(b), rtol=1e-14)


def test_a_callers_ordering_is_the_one_factored(spd):
    p = brellis.min_degree(spd)
    F = brellis.Cholesky(spd, ordering=p)
    np.testing.assert_array_equal(F.perm, p)
    np.testing.assert_array_equal(F.L.toarray(), brellis.Cholesky(spd, order=1).L.toarray())
    A = random_unsymmetric(30, seed=7)
    q = np.arange(30)[::-1]
    lu = brellis.LU(A, ordering=q)
    np.testing.assert_array_equal(lu.col_perm, q)
    b = np.ones(30)
    assert relative_residual(A, brellis.solve(A, b, ordering=q), b) < 1e-12


def test_metis_orders_when_the_library_has_it_and_says_so_when_not(spd):
    try:
        F = brellis.Cholesky(spd, ordering="metis")
    except ValueError as missing:
        assert "no METIS" in str(missing)
        return
    assert_permutation(F.perm, 36)
    b = np.ones(36)
    assert relative_residual(spd, F.solve(b), b) < 1e-13
    assert relative_residual(spd, brellis.LU(spd, ordering="metis").solve(b), b) < 1e-13


def test_the_default_order_is_metis_on_large_3d_meshes_and_minimum_degree_on_2d_ones():
    try:
        brellis.Cholesky(sp.eye(2, format="csc"), ordering="metis")
    except ValueError:
        pytest.skip("this build has no METIS")
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(30, 30))
    I = sp.eye(30)
    mesh3d = (sp.kron(sp.kron(I, I), T) + sp.kron(sp.kron(I, T), I) + sp.kron(sp.kron(T, I), I)).tocsc()
    # The analyses keep the caller's permutation as given, so both defaults must be METIS's order itself.
    metis = brellis.Cholesky(mesh3d, ordering="metis").perm
    np.testing.assert_array_equal(brellis.Cholesky(mesh3d).perm, metis)
    np.testing.assert_array_equal(brellis.LU(mesh3d, method="columns").col_perm, metis)
    mesh2d = grid_laplacian(150)
    np.testing.assert_array_equal(brellis.Cholesky(mesh2d).perm, brellis.Cholesky(mesh2d, order=1).perm)
    # The LU takes the order of the analysis that measured the fill, which must be code 1's.
    np.testing.assert_array_equal(brellis.LU(mesh2d, method="columns").col_perm,
                                  brellis.LU(mesh2d, method="columns", order=1).col_perm)


@pytest.mark.parametrize("factor", [brellis.Cholesky, brellis.LU], ids=["Cholesky", "LU"])
def test_many_right_hand_sides_in_one_call_give_each_column_as_its_own_solve(spd, factor):
    F = factor(spd)
    B = np.random.default_rng(4).standard_normal((36, 7))[:, ::-1]  # a strided view, not column-major
    X = F.solve(B)
    assert X.shape == (36, 7) and relative_residual(spd, X, B) < 1e-13
    for j in range(7):
        assert X[:, j].tobytes() == F.solve(B[:, j]).tobytes()
    assert F.solve(np.zeros((36, 0))).shape == (36, 0)
