"""SciPy's own tests of its sparse direct solvers, ported to call Brellis.

Origin: SciPy 1.10.1 (Debian's python3-scipy), scipy/sparse/linalg/_dsolve/tests/test_linsolve.py; its
notice is in SCIPY_TESTS_LICENSE.txt. Inputs and assertions are SciPy's; the calls go to Brellis through
the adapters below (spsolve: brellis.solve; splu: brellis.LU, its permutations given as SciPy gives them;
factorized: brellis.factorized; spsolve_triangular: brellis.lsolve and usolve). Loops over element types
and right-hand side kinds are parametrized, so that each case counts on its own; the tests SciPy marks
slow run here too (seconds in all). The reference result one test takes from splu stays SciPy's own: an
independent method.

Not ported: the tests of the optional external solver SciPy may be told to use, of
the incomplete factorization spilu, and of SciPy's internal gssv call, none of which Brellis has.

Expected differences, each marked with its reason (pytest's xfail, strict, so that a case that starts
passing is reported):
- complex values: the library is real and refuses them with TypeError;
- a singular matrix given to spsolve: brellis.solve raises brellis.SingularMatrixError (a LinAlgError, a
  ValueError and, as splu and factorized raise, a RuntimeError) where spsolve warns and returns NaNs;
- message wording.
test_threads_parallel runs test_splu_basic's singular case expecting SingularMatrixError, the stated
difference, so that what it checks is the solves on 20 threads at once.
"""

import sys
import threading

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg
from numpy import arange, array, dot, eye, finfo, ones, random, unique
from numpy.testing import (assert_, assert_allclose, assert_almost_equal, assert_array_almost_equal,
                           assert_array_equal, assert_equal, suppress_warnings)
from pytest import raises as assert_raises
from scipy.linalg import inv, norm
from scipy.sparse import csc_matrix, csr_matrix, identity, spdiags

import brellis

COMPLEX = "complex values are not supported: the library is real"


def spsolve(A, b):
    return brellis.solve(A, b)


class splu(brellis.LU):
    """brellis.LU with SciPy's names: Pr A Pc = L U with Pr[perm_r, arange(n)] = 1 and
    Pc[arange(n), perm_c] = 1, so perm_r and perm_c are the inverses of row_perm and col_perm."""

    def __init__(self, A, permc_spec=None):
        super().__init__(A, order=0 if permc_spec == "NATURAL" else 1)

    @property
    def perm_r(self):
        return np.argsort(self.row_perm)

    @property
    def perm_c(self):
        return np.argsort(self.col_perm)


factorized = brellis.factorized


def spsolve_triangular(A, b, lower=True, unit_diagonal=False):
    return (brellis.lsolve if lower else brellis.usolve)(A, b, unit_diagonal=unit_diagonal)


# SciPy suppresses its warning that changing a CSR matrix's pattern is slow where its tests do so.
pytestmark = pytest.mark.filterwarnings("ignore::scipy.sparse.SparseEfficiencyWarning")


def complex_case(*values):
    return pytest.param(*values, marks=pytest.mark.xfail(raises=TypeError, strict=True, reason=COMPLEX))


class TestFactorized:
    def setup_method(self):
        n = 5
        d = arange(n) + 1
        self.n = n
        self.A = spdiags((d, 2*d, d[::-1]), (-3, 0, 5), n, n).tocsc()
        random.seed(1234)

    def _check_singular(self):
        A = csc_matrix((5, 5), dtype='d')
        b = ones(5)
        assert_array_almost_equal(0. * b, factorized(A)(b))

    def _check_non_singular(self):
        # Make a diagonal dominant, to make sure it is not singular
        n = 5
        a = csc_matrix(random.rand(n, n))
        b = ones(n)

        expected = scipy.sparse.linalg.splu(a).solve(b)
        assert_array_almost_equal(factorized(a)(b), expected)

    @pytest.mark.xfail(strict=True, reason="message wording: 'A: the matrix is singular'")
    def test_singular_with_the_built_in_solver(self):
        with assert_raises(RuntimeError, match="Factor is exactly singular"):
            self._check_singular()

    def test_non_singular_with_the_built_in_solver(self):
        self._check_non_singular()

    @pytest.mark.xfail(strict=True, reason="message wording: 'A: the matrix must be square, not 5-by-4'")
    def test_cannot_factorize_nonsquare_matrix_with_the_built_in_solver(self):
        msg = "can only factor square matrices"
        with assert_raises(ValueError, match=msg):
            factorized(self.A[:, :4])

    @pytest.mark.xfail(strict=True, reason="message wording: 'b: expected 5 rows, got 4' and 'b: must be one- or "
                                           "two-dimensional, not 3-dimensional'")
    def test_call_with_incorrectly_sized_matrix_with_the_built_in_solver(self):
        solve = factorized(self.A)
        b = random.rand(4)
        B = random.rand(4, 3)
        BB = random.rand(self.n, 3, 9)

        with assert_raises(ValueError, match="is of incompatible size"):
            solve(b)
        with assert_raises(ValueError, match="is of incompatible size"):
            solve(B)
        with assert_raises(ValueError,
                           match="object too deep for desired array"):
            solve(BB)

    @pytest.mark.xfail(strict=True, reason="message wording: 'b: complex values are not supported; the library "
                                           "is real'")
    def test_call_with_cast_to_complex_with_the_built_in_solver(self):
        solve = factorized(self.A)
        b = random.rand(4)
        for t in [np.complex64, np.complex128]:
            with assert_raises(TypeError, match="Cannot cast array data"):
                solve(b.astype(t))


class TestLinsolve:
    @pytest.mark.xfail(raises=brellis.SingularMatrixError, strict=True,
                       reason="a singular matrix raises brellis.SingularMatrixError; spsolve warns and returns NaNs")
    def test_singular(self):
        A = csc_matrix((5, 5), dtype='d')
        b = array([1, 2, 3, 4, 5], dtype='d')
        with suppress_warnings() as sup:
            sup.filter(scipy.sparse.linalg.MatrixRankWarning, "Matrix is exactly singular")
            x = spsolve(A, b)
        assert_(not np.isfinite(x).any())

    def test_singular_gh_3312(self):
        # "Bad" test case that leads SuperLU to call LAPACK with invalid
        # arguments. Check that it fails moderately gracefully.
        ij = np.array([(17, 0), (17, 6), (17, 12), (10, 13)], dtype=np.int32)
        v = np.array([0.284213, 0.94933781, 0.15767017, 0.38797296])
        A = csc_matrix((v, ij.T), shape=(20, 20))
        b = np.arange(20)

        try:
            # should either raise a runtime error or return value
            # appropriate for singular input (which yields the warning)
            with suppress_warnings() as sup:
                sup.filter(scipy.sparse.linalg.MatrixRankWarning, "Matrix is exactly singular")
                x = spsolve(A, b)
            assert not np.isfinite(x).any()
        except RuntimeError:
            pass

    @pytest.mark.parametrize("t", ['f', 'd', complex_case('F'), complex_case('D')])
    def test_twodiags(self, t):
        A = spdiags([[1, 2, 3, 4, 5], [6, 5, 8, 9, 10]], [0, 1], 5, 5)
        b = array([1, 2, 3, 4, 5])

        # condition number of A
        cond_A = norm(A.toarray(), 2) * norm(inv(A.toarray()), 2)

        eps = finfo(t).eps  # floating point epsilon
        b = b.astype(t)

        for format in ['csc', 'csr']:
            Asp = A.astype(t).asformat(format)

            x = spsolve(Asp, b)

            assert_(norm(b - Asp@x) < 10 * cond_A * eps)

    def test_bvector_smoketest(self):
        Adense = array([[0., 1., 1.],
                        [1., 0., 1.],
                        [0., 0., 1.]])
        As = csc_matrix(Adense)
        random.seed(1234)
        x = random.randn(3)
        b = As@x
        x2 = spsolve(As, b)

        assert_array_almost_equal(x, x2)

    def test_bmatrix_smoketest(self):
        Adense = array([[0., 1., 1.],
                        [1., 0., 1.],
                        [0., 0., 1.]])
        As = csc_matrix(Adense)
        random.seed(1234)
        x = random.randn(3, 4)
        Bdense = As.dot(x)
        Bs = csc_matrix(Bdense)
        x2 = spsolve(As, Bs)
        assert_array_almost_equal(x, x2.toarray())

    def test_non_square(self):
        # A is not square.
        A = ones((3, 4))
        b = ones((4, 1))
        assert_raises(ValueError, spsolve, A, b)
        # A2 and b2 have incompatible shapes.
        A2 = csc_matrix(eye(3))
        b2 = array([1.0, 2.0])
        assert_raises(ValueError, spsolve, A2, b2)

    def test_example_comparison(self):
        row = array([0, 0, 1, 2, 2, 2])
        col = array([0, 2, 2, 0, 1, 2])
        data = array([1, 2, 3, -4, 5, 6])
        sM = csr_matrix((data, (row, col)), shape=(3, 3), dtype=float)
        M = sM.toarray()

        row = array([0, 0, 1, 1, 0, 0])
        col = array([0, 2, 1, 1, 0, 0])
        data = array([1, 1, 1, 1, 1, 1])
        sN = csr_matrix((data, (row, col)), shape=(3, 3), dtype=float)
        N = sN.toarray()

        sX = spsolve(sM, sN)
        X = scipy.linalg.solve(M, N)

        assert_array_almost_equal(X, sX.toarray())

    def test_ndarray_support(self):
        A = array([[1., 2.], [2., 0.]])
        x = array([[1., 1.], [0.5, -0.5]])
        b = array([[2., 0.], [2., 2.]])

        assert_array_almost_equal(x, spsolve(A, b))

    def test_sparsity_preservation(self):
        ident = csc_matrix([
            [1, 0, 0],
            [0, 1, 0],
            [0, 0, 1]])
        b = csc_matrix([
            [0, 1],
            [1, 0],
            [0, 0]])
        x = spsolve(ident, b)
        assert_equal(ident.nnz, 3)
        assert_equal(b.nnz, 2)
        assert_equal(x.nnz, 2)
        assert_allclose(x.A, b.A, atol=1e-12, rtol=1e-12)

    @pytest.mark.xfail(raises=TypeError, strict=True, reason=COMPLEX)
    def test_dtype_cast(self):
        A_real = scipy.sparse.csr_matrix([[1, 2, 0],
                                          [0, 0, 3],
                                          [4, 0, 5]])
        A_complex = scipy.sparse.csr_matrix([[1, 2, 0],
                                             [0, 0, 3],
                                             [4, 0, 5 + 1j]])
        b_real = np.array([1, 1, 1])
        b_complex = np.array([1, 1, 1]) + 1j*np.array([1, 1, 1])
        x = spsolve(A_real, b_real)
        assert_(np.issubdtype(x.dtype, np.floating))
        x = spsolve(A_real, b_complex)
        assert_(np.issubdtype(x.dtype, np.complexfloating))
        x = spsolve(A_complex, b_real)
        assert_(np.issubdtype(x.dtype, np.complexfloating))
        x = spsolve(A_complex, b_complex)
        assert_(np.issubdtype(x.dtype, np.complexfloating))


class TestSplu:
    def setup_method(self):
        n = 40
        d = arange(n) + 1
        self.n = n
        self.A = spdiags((d, 2*d, d[::-1]), (-3, 0, 5), n, n)
        random.seed(1234)

    def _smoketest(self, spxlu, check, dtype):
        if np.issubdtype(dtype, np.complexfloating):
            A = self.A + 1j*self.A.T
        else:
            A = self.A

        A = A.astype(dtype)
        lu = spxlu(A)

        rng = random.RandomState(1234)

        # Input shapes
        for k in [None, 1, 2, self.n, self.n+2]:
            msg = "k=%r" % (k,)

            if k is None:
                b = rng.rand(self.n)
            else:
                b = rng.rand(self.n, k)

            if np.issubdtype(dtype, np.complexfloating):
                b = b + 1j*rng.rand(*b.shape)
            b = b.astype(dtype)

            x = lu.solve(b)
            check(A, b, x, msg)

            x = lu.solve(b, 'T')
            check(A.T, b, x, msg)

            x = lu.solve(b, 'H')
            check(A.T.conj(), b, x, msg)

    @pytest.mark.parametrize("dtype", [np.float32, np.float64, complex_case(np.complex64),
                                       complex_case(np.complex128)])
    def test_splu_smoketest(self, dtype):
        self._internal_test_splu_smoketest(dtype)

    def _internal_test_splu_smoketest(self, dtype):
        # Check that splu works at all
        def check(A, b, x, msg=""):
            eps = np.finfo(A.dtype).eps
            r = A @ x
            assert_(abs(r - b).max() < 1e3*eps, msg)

        self._smoketest(splu, check, dtype)

    def test_splu_nnz0(self):
        A = csc_matrix((5, 5), dtype='d')
        assert_raises(RuntimeError, splu, A)

    def test_splu_basic(self):
        self._splu_basic()

    def _splu_basic(self, singular=RuntimeError):
        # Test basic splu functionality.
        n = 30
        rng = random.RandomState(12)
        a = rng.rand(n, n)
        a[a < 0.95] = 0
        # First test with a singular matrix
        a[:, 0] = 0
        a_ = csc_matrix(a)
        # Matrix is exactly singular
        assert_raises(singular, splu, a_)

        # Make a diagonal dominant, to make sure it is not singular
        a += 4*eye(n)
        a_ = csc_matrix(a)
        lu = splu(a_)
        b = ones(n)
        x = lu.solve(b)
        assert_almost_equal(dot(a, x), b)

    def test_splu_perm(self):
        # Test the permutation vectors exposed by splu.
        n = 30
        a = random.random((n, n))
        a[a < 0.95] = 0
        # Make a diagonal dominant, to make sure it is not singular
        a += 4*eye(n)
        a_ = csc_matrix(a)
        lu = splu(a_)
        # Check that the permutation indices do belong to [0, n-1].
        for perm in (lu.perm_r, lu.perm_c):
            assert_(all(perm > -1))
            assert_(all(perm < n))
            assert_equal(len(unique(perm)), len(perm))

        # Now make a symmetric, and test that the two permutation vectors are
        # the same
        # Note: a += a.T relies on undefined behavior.
        a = a + a.T
        a_ = csc_matrix(a)
        lu = splu(a_)
        assert_array_equal(lu.perm_r, lu.perm_c)

    @pytest.mark.parametrize("splu_fun, rtol", [(splu, 1e-7)])
    def test_natural_permc(self, splu_fun, rtol):
        # Test that the "NATURAL" permc_spec does not permute the matrix
        np.random.seed(42)
        n = 500
        p = 0.01
        A = scipy.sparse.random(n, n, p)
        x = np.random.rand(n)
        # Make A diagonal dominant to make sure it is not singular
        A += (n+1)*scipy.sparse.identity(n)
        A_ = csc_matrix(A)
        b = A_ @ x

        # without permc_spec, permutation is not identity
        lu = splu_fun(A_)
        assert_(np.any(lu.perm_c != np.arange(n)))

        # with permc_spec="NATURAL", permutation is identity
        lu = splu_fun(A_, permc_spec="NATURAL")
        assert_array_equal(lu.perm_c, np.arange(n))

        # Also, lu decomposition is valid
        x2 = lu.solve(b)
        assert_allclose(x, x2, rtol=rtol)

    @pytest.mark.skipif(not hasattr(sys, 'getrefcount'), reason="no sys.getrefcount")
    def test_lu_refcount(self):
        # Test that we are keeping track of the reference count with splu.
        n = 30
        a = random.random((n, n))
        a[a < 0.95] = 0
        # Make a diagonal dominant, to make sure it is not singular
        a += 4*eye(n)
        a_ = csc_matrix(a)
        lu = splu(a_)

        # And now test that we don't have a refcount bug; the attributes are Brellis's own, the
        # adapter's perm_r and perm_c being computed from them.
        rc = sys.getrefcount(lu)
        for attr in ('row_perm', 'col_perm'):
            perm = getattr(lu, attr)
            assert_equal(sys.getrefcount(lu), rc + 1)
            del perm
            assert_equal(sys.getrefcount(lu), rc)

    def test_bad_inputs(self):
        A = self.A.tocsc()

        assert_raises(ValueError, splu, A[:, :4])

        for lu in [splu(A)]:
            b = random.rand(42)
            B = random.rand(42, 3)
            BB = random.rand(self.n, 3, 9)
            assert_raises(ValueError, lu.solve, b)
            assert_raises(ValueError, lu.solve, B)
            assert_raises(ValueError, lu.solve, BB)
            assert_raises(TypeError, lu.solve,
                          b.astype(np.complex64))
            assert_raises(TypeError, lu.solve,
                          b.astype(np.complex128))

    @pytest.mark.parametrize("dtype, complex_2", [
        (np.float32, False), (np.float64, False), complex_case(np.complex64, False),
        complex_case(np.complex128, False), complex_case(np.complex64, True), complex_case(np.complex128, True)])
    def test_lu_attr(self, dtype, complex_2):
        def check(dtype, complex_2=False):
            A = self.A.astype(dtype)

            if complex_2:
                A = A + 1j*A.T

            n = A.shape[0]
            lu = splu(A)

            # Check that the decomposition is as advertized

            Pc = np.zeros((n, n))
            Pc[np.arange(n), lu.perm_c] = 1

            Pr = np.zeros((n, n))
            Pr[lu.perm_r, np.arange(n)] = 1

            Ad = A.toarray()
            lhs = Pr.dot(Ad).dot(Pc)
            rhs = (lu.L @ lu.U).toarray()

            eps = np.finfo(dtype).eps

            assert_allclose(lhs, rhs, atol=100*eps)

        check(dtype, complex_2)

    def test_threads_parallel(self):
        oks = []

        def worker():
            try:
                self._splu_basic(singular=brellis.SingularMatrixError)
                self._internal_test_splu_smoketest(np.float32)
                self._internal_test_splu_smoketest(np.float64)
                oks.append(True)
            except Exception:
                pass

        threads = [threading.Thread(target=worker)
                   for k in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        assert_equal(len(oks), 20)


class TestSpsolveTriangular:
    def test_zero_diagonal(self):
        n = 5
        rng = np.random.default_rng(43876432987)
        A = rng.standard_normal((n, n))
        b = np.arange(n)
        A = scipy.sparse.tril(A, k=0, format='csr')

        x = spsolve_triangular(A, b, unit_diagonal=True, lower=True)

        A.setdiag(1)
        assert_allclose(A.dot(x), b)

        # Regression test from gh-15199
        A = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0]], dtype=np.float64)
        b = np.array([1., 2., 3.])
        with suppress_warnings() as sup:
            sup.filter(scipy.sparse.SparseEfficiencyWarning, "CSR matrix format is")
            spsolve_triangular(A, b, unit_diagonal=True)

    def test_singular(self):
        n = 5
        A = csr_matrix((n, n))
        b = np.arange(n)
        for lower in (True, False):
            assert_raises(scipy.linalg.LinAlgError, spsolve_triangular, A, b, lower=lower)

    def test_bad_shape(self):
        # A is not square.
        A = np.zeros((3, 4))
        b = ones((4, 1))
        assert_raises(ValueError, spsolve_triangular, A, b)
        # A2 and b2 have incompatible shapes.
        A2 = csr_matrix(eye(3))
        b2 = array([1.0, 2.0])
        assert_raises(ValueError, spsolve_triangular, A2, b2)

    def test_input_types(self):
        A = array([[1., 0.], [1., 2.]])
        b = array([[2., 0.], [2., 2.]])
        for matrix_type in (array, csc_matrix, csr_matrix):
            x = spsolve_triangular(matrix_type(A), b, lower=True)
            assert_array_almost_equal(A.dot(x), b)

    @pytest.mark.parametrize("lower", [True, False])
    @pytest.mark.parametrize("kind", ["real", "integer", complex_case("complex")])
    def test_random(self, lower, kind):
        def random_triangle_matrix(n, lower=True):
            A = scipy.sparse.random(n, n, density=0.1, format='coo')
            if lower:
                A = scipy.sparse.tril(A)
            else:
                A = scipy.sparse.triu(A)
            A = A.tocsr(copy=False)
            for i in range(n):
                A[i, i] = np.random.rand() + 1
            return A

        np.random.seed(1234)
        for n in (10, 10**2, 10**3):
            A = random_triangle_matrix(n, lower=lower)
            for m in (1, 10):
                b = {"real": lambda: np.random.rand(n, m),
                     "integer": lambda: np.random.randint(-9, 9, (n, m)),
                     "complex": lambda: np.random.randint(-9, 9, (n, m)) + np.random.randint(-9, 9, (n, m)) * 1j}[kind]()
                x = spsolve_triangular(A, b, lower=lower)
                assert_array_almost_equal(A.dot(x), b)
                x = spsolve_triangular(A, b, lower=lower,
                                       unit_diagonal=True)
                A.setdiag(1)
                assert_array_almost_equal(A.dot(x), b)
