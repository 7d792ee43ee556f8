"""What SciPy users reach for: trans=, unit_diagonal=, sparse solutions, factors as A^-1 and LinearOperators,
factorized, read-only factors and the views that keep them alive, repr/shape/nnz, load_triplets(shape=),
the stubs and the earlier names."""

import ast
import sys
from pathlib import Path

import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.linalg as spla

import brellis
from conftest import grid_laplacian, random_lower, random_unsymmetric

SPD = grid_laplacian(6) + sp.eye(36, format="csc")
UNSYMMETRIC = random_unsymmetric(40, seed=2)
RNG = np.random.default_rng(11)


def residual(A, x, b):
    return np.linalg.norm(A @ x - b) / (np.linalg.norm(A.toarray(), 1) * np.linalg.norm(x) + np.linalg.norm(b))


@pytest.mark.parametrize("shape", [(40,), (40, 3)])
def test_lu_solves_the_transposed_system_with_the_same_factors(shape):
    F = brellis.LU(UNSYMMETRIC, tol=0.1)
    b = RNG.standard_normal(shape)

    for trans in ("T", "H"):
        assert residual(UNSYMMETRIC.T, F.solve(b, trans=trans), b) < 1e-15
    assert residual(UNSYMMETRIC, F.solve(b, trans="N"), b) < 1e-15


def test_a_symmetric_factorization_solves_its_transpose_as_itself():
    F = brellis.Cholesky(SPD)
    b = RNG.standard_normal(36)
    assert F.solve(b, trans="T").tobytes() == F.solve(b).tobytes()


@pytest.mark.parametrize("trans", ["C", "t", None, 1])
def test_an_unknown_trans_is_refused(trans):
    with pytest.raises(ValueError, match="trans: must be 'N', 'T' or 'H'"):
        brellis.LU(UNSYMMETRIC).solve(np.ones(40), trans=trans)


SOLVES = {
    "Cholesky": lambda A, b: brellis.Cholesky(A).solve(b),
    "LU": lambda A, b: brellis.LU(A).solve(b),
    "LU transposed": lambda A, b: brellis.LU(A).solve(b, trans="T"),
    "QR": lambda A, b: brellis.QR(A).solve(b),
    "solve": brellis.solve,
}


@pytest.mark.parametrize("kind", [sp.csc_matrix, sp.csr_matrix, sp.csc_array, sp.coo_array])
@pytest.mark.parametrize("name", SOLVES)
def test_a_sparse_right_hand_side_gives_a_sparse_solution_of_its_kind(name, kind):
    B = kind(sp.random(36, 2, density=0.1, random_state=3) + sp.eye(36, 2))
    X = SOLVES[name](SPD, B)

    assert sp.issparse(X) and X.format == "csc" and X.shape == (36, 2)
    assert isinstance(X, sp.csc_array) == isinstance(B, (sp.csc_array, sp.coo_array))
    np.testing.assert_array_equal(X.toarray(), SOLVES[name](SPD, B.toarray()))


def test_factors_are_a_linear_operator_for_the_inverse():
    F = brellis.LU(UNSYMMETRIC)
    op = spla.aslinearoperator(F)
    x = RNG.standard_normal(40)

    assert op.shape == (40, 40) and op.dtype == np.float64
    np.testing.assert_allclose(op @ (UNSYMMETRIC @ x), x, rtol=1e-12)
    np.testing.assert_allclose(op.H @ (UNSYMMETRIC.T @ x), x, rtol=1e-12)
    np.testing.assert_allclose(op @ (UNSYMMETRIC @ np.eye(40, 3)), np.eye(40, 3), atol=1e-12)
    assert F(UNSYMMETRIC @ x).tobytes() == F.solve(UNSYMMETRIC @ x).tobytes()


def test_factors_precondition_an_iterative_solver_into_one_step():
    b = RNG.standard_normal(36)
    x, info = spla.gmres(SPD, b, M=spla.aslinearoperator(brellis.Cholesky(SPD)), restart=1, maxiter=1, atol=0)
    assert info == 0 and residual(SPD, x, b) < 1e-14


@pytest.mark.parametrize("A, kind", [(SPD, brellis.Cholesky), (UNSYMMETRIC, brellis.LU),
                                     (-SPD, brellis.LU)])  # symmetric, not positive definite
def test_factorized_returns_a_solve_function_of_the_fitting_factorization(A, kind):
    solve = brellis.factorized(A)
    b = RNG.standard_normal(A.shape[0])

    assert isinstance(solve, kind)
    assert residual(A, solve(b), b) < 1e-15
    assert residual(A.T, solve(b, trans="T"), b) < 1e-15


def test_factorized_refuses_a_rectangular_matrix():
    with pytest.raises(ValueError, match="square"):
        brellis.factorized(sp.random(5, 4, density=0.5, format="csc"))


@pytest.mark.parametrize("make, name", [(lambda: brellis.LU(UNSYMMETRIC), "row_perm"),
                                        (lambda: brellis.LU(UNSYMMETRIC), "col_perm"),
                                        (lambda: brellis.Cholesky(SPD), "perm"),
                                        (lambda: brellis.QR(UNSYMMETRIC), "col_perm")])
def test_a_permutation_view_is_read_only_and_keeps_its_factor_alive(make, name):
    F = make()
    count = sys.getrefcount(F)
    p = getattr(F, name)
    assert sys.getrefcount(F) == count + 1
    expected = p.copy()
    with pytest.raises(ValueError, match="read-only"):
        p[0] = 1
    del F
    np.testing.assert_array_equal(p, expected)
    del p


@pytest.mark.parametrize("make, names", [(lambda: brellis.Cholesky(SPD), ["L"]),
                                         (lambda: brellis.LU(UNSYMMETRIC), ["L", "U"]),
                                         (lambda: brellis.QR(UNSYMMETRIC), ["R"])])
def test_factors_are_built_once_and_handed_out_read_only(make, names):
    F = make()
    for name in names:
        M = getattr(F, name)
        assert getattr(F, name) is M
        for array in (M.data, M.indices, M.indptr):
            with pytest.raises(ValueError, match="read-only"):
                array[0] = array[0]


def test_an_update_is_seen_in_the_next_factor():
    F = brellis.Cholesky(SPD)
    before = F.L
    w = np.zeros(36)
    w[F.perm] = before[:, 5].toarray().ravel()
    F.update(w)

    L, p = F.L, F.perm
    assert L is not before
    np.testing.assert_allclose((L @ L.T).toarray(), (SPD + np.outer(w, w))[p][:, p], atol=1e-12)


@pytest.mark.parametrize("F, shape, entries", [
    (brellis.Cholesky(SPD), (36, 36), lambda F: F.L.nnz),
    (brellis.LU(UNSYMMETRIC), (40, 40), lambda F: F.L.nnz + F.U.nnz),
    (brellis.QR(sp.random(30, 12, density=0.3, random_state=1, format="csc") + sp.eye(30, 12)), (30, 12),
     lambda F: F.R.nnz),
])
def test_every_factor_object_has_a_shape_a_count_and_a_repr(F, shape, entries):
    assert F.shape == shape and F.dtype == np.float64
    assert F.nnz >= entries(F) if isinstance(F, brellis.QR) else F.nnz == entries(F)
    assert repr(F) == f"<brellis.{type(F).__name__} of a {shape[0]}x{shape[1]} matrix, {F.nnz} stored entries>"


UNIT = [
    ("lsolve", brellis.lsolve, True, False),
    ("usolve", brellis.usolve, False, False),
    ("ltsolve", brellis.ltsolve, True, True),
    ("utsolve", brellis.utsolve, False, True),
]


@pytest.mark.parametrize("name, solve, lower, transposed", UNIT, ids=[u[0] for u in UNIT])
def test_unit_diagonal_ignores_the_stored_diagonal_and_a_missing_one(name, solve, lower, transposed):
    L = random_lower(30, seed=4)
    T = L if lower else L.T.tocsc()
    strict = sp.tril(T, -1) if lower else sp.triu(T, 1)
    unit = (strict + sp.eye(30)).toarray()
    # The stored diagonal is garbage, and some of it is not stored at all.
    garbled = (strict + sp.diags(np.where(np.arange(30) % 3, 0.0, 7.0))).tocsc()
    b = RNG.standard_normal(30)
    M = unit.T if transposed else unit

    np.testing.assert_allclose(M @ solve(garbled, b, unit_diagonal=True), b, atol=1e-12)
    X = solve(garbled, sp.csc_matrix(np.eye(30, 2)), unit_diagonal=True)
    np.testing.assert_allclose(M @ X.toarray(), np.eye(30, 2), atol=1e-12)
    G = brellis.Triangular(garbled, lower=lower, unit_diagonal=True)
    np.testing.assert_allclose(M @ (G.solve_transposed(b) if transposed else G.solve(b)), b, atol=1e-12)


def test_load_triplets_takes_the_shape_it_is_given(tmp_path):
    path = tmp_path / "A.txt"
    path.write_text("0 0 1.5\n2 1 -2\n")

    assert brellis.load_triplets(path).shape == (3, 2)
    A = brellis.load_triplets(path, shape=(5, 4))
    assert A.shape == (5, 4) and A.toarray()[2, 1] == -2
    for shape in [(2, 2), (3, 1)]:
        with pytest.raises(ValueError, match="outside the shape"):
            brellis.load_triplets(path, shape=shape)
    with pytest.raises(ValueError, match="shape"):
        brellis.load_triplets(path, shape=(3, -1))


def test_the_stubs_declare_every_public_name_and_the_package_says_it_is_typed():
    package = Path(brellis.__file__).parent
    stub = ast.parse((package / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {target.id for node in stub.body if isinstance(node, ast.AnnAssign) for target in [node.target]}
    declared |= {alias.asname or alias.name for node in stub.body if isinstance(node, ast.ImportFrom)
                 for alias in node.names}
    assert set(brellis.__all__) <= declared, set(brellis.__all__) - declared
    assert (package / "py.typed").exists()


@pytest.mark.parametrize("old, new", [("amd", "min_degree"), ("dmperm", "dm_decompose")])
def test_the_earlier_names_still_work_and_say_what_they_are_now(old, new):
    with pytest.warns(DeprecationWarning, match=f"brellis.{new}"):
        assert getattr(brellis, old) is getattr(brellis, new)


@pytest.mark.parametrize("solve, G", [
    (brellis.lsolve, sp.csc_matrix([[1.0, 0, 0], [2, 0, 0], [0, 3, 1]])),    # column 1 has no diagonal
    (brellis.usolve, sp.csc_matrix([[1.0, 2, 0], [0, 0, 3], [0, 0, 1]])),
    (brellis.lsolve, sp.csc_matrix((3, 3))),                                 # nothing stored at all
])
def test_a_triangular_matrix_without_a_diagonal_entry_is_singular_not_malformed(solve, G):
    with pytest.raises(np.linalg.LinAlgError, match="singular, column [01] has no diagonal entry"):
        solve(G, np.ones(3))
    with pytest.raises(brellis.SingularMatrixError):
        brellis.Triangular(G, lower=solve is brellis.lsolve)


def test_a_diagonal_out_of_place_is_still_a_layout_error():
    # Stored, but after a row below it: malformed, not singular.
    G = sp.csc_matrix((np.array([2.0, 1.0, 1.0]), np.array([1, 0, 1]), np.array([0, 2, 3])), shape=(2, 2))
    with pytest.raises(ValueError, match="required layout") as refused:
        brellis.lsolve(G, np.ones(2))
    assert not isinstance(refused.value, brellis.SingularMatrixError)
