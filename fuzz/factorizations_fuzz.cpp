// Fuzz harness: small matrices with values from the input through every numeric factorization, method
// and solve, each result checked against the mathematics on a dense twin; a violation aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brellis.h"
#include "cholesky/supernodal.h"
#include "dense_oracles.h"
#include "fuzz_bytes.h"
#include "lu/lu_blocked.h"

namespace {

using dense_oracles::Dense;
using dense_oracles::eps;

[[noreturn]] void violated(const char* what, int detail) {
    std::fprintf(stderr, "violated: %s (%d)\n", what, detail);
    std::abort();
}

void require(bool holds, const char* what, int detail = 0) {
    if (!holds) violated(what, detail);
}

// Small multiples of 1/8, zero included, so that many sums and products are exact and exact
// cancellation, hence exactly singular matrices, is common.
double value_of(uint8_t byte) { return static_cast<int8_t>(byte) / 8.0; }

// The shapes an input describes (its first byte, modulo 3).
enum class Shape { symmetric, square, rectangular };

struct Problem {
    Shape shape;
    bl_matrix* A = nullptr;  // compressed, duplicates summed; explicit zeros may be stored
    Dense dense;
    std::vector<double> b;
    uint8_t choice;  // selects the ordering code, the pivot tolerance, the update column and threads
};

// Header bytes: shape and the dimensions, a diagonal shift (symmetric shape) and the choice byte;
// then (row, column, value) triples, each adding its value at that place (and at its mirror for the
// symmetric shape), then the right-hand side.
bool read_problem(Bytes& in, Problem& P) {
    const uint8_t kind = in.next();
    P.shape = static_cast<Shape>(kind % 3);
    const bl_index m = 1 + in.next() % 16;
    const bl_index n = P.shape == Shape::rectangular ? 1 + in.next() % 16 : m;
    const double shift = P.shape == Shape::symmetric ? in.next() / 4.0 : 0.0;
    P.choice = in.next();
    const size_t triples = 1 + in.next() % 96;
    bl_matrix* T = bl_matrix_new(m, n, 1, 1, 1);
    if (!T) return false;
    bool ok = true;
    if (shift != 0)
        for (bl_index k = 0; ok && k < n; ++k) ok = bl_triplet_add(T, k, k, shift);
    for (size_t t = 0; ok && t < triples && in.more(); ++t) {
        const bl_index i = in.next() % m, j = in.next() % n;
        const double x = value_of(in.next());
        ok = bl_triplet_add(T, i, j, x);
        if (ok && P.shape == Shape::symmetric && i != j) ok = bl_triplet_add(T, j, i, x);
    }
    P.A = ok ? bl_triplet_compress(T) : nullptr;
    bl_matrix_delete(T);
    if (!P.A || !bl_sum_duplicates(P.A)) return false;
    P.dense = dense_oracles::dense_of(P.A);
    P.b.resize(static_cast<size_t>(m));
    for (double& x : P.b) x = value_of(in.next());
    return true;
}

// ---- Cholesky ----------------------------------------------------------------------------------------

Dense lower_of(const bl_matrix* L) { return dense_oracles::dense_of(L); }

// P*A*P' from the inverse permutation: row i of A is row pinv[i] of P*A*P'.
Dense symmetric_permuted(const Dense& A, const bl_index* pinv) {
    Dense C(A.n, A.n);
    for (bl_index j = 0; j < A.n; ++j)
        for (bl_index i = 0; i < A.n; ++i) C(pinv ? pinv[i] : i, pinv ? pinv[j] : j) = A(i, j);
    return C;
}

// L L' reproduces P*A*P' to the rounding of the product, entry by entry.
void check_cholesky_factor(const Dense& PAPt, const Dense& L, const char* what) {
    const Dense LLt = dense_oracles::product(L, dense_oracles::transposed(L));
    const Dense bound =
        dense_oracles::product(dense_oracles::absolute(L), dense_oracles::transposed(dense_oracles::absolute(L)));
    require(dense_oracles::within(PAPt, LLt, bound, 4.0 * (PAPt.n + 2)), what, PAPt.n);
}

// The residual of a backward-stable solve: |b - A x| within a multiple of eps times |F| |x| plus |b|,
// where F bounds the factors' product.
void check_residual(const Dense& A, const std::vector<double>& x, const std::vector<double>& b, double bound_norm,
                    const char* what) {
    if (!dense_oracles::finite(x)) violated(what, -1);
    std::vector<double> r = dense_oracles::times(A, x);
    double largest = 0;
    for (size_t i = 0; i < r.size(); ++i) largest = std::fmax(largest, std::fabs(r[i] - b[i]));
    double size_x = 0, size_b = 0;
    for (double v : x) size_x = std::fmax(size_x, std::fabs(v));
    for (double v : b) size_b = std::fmax(size_b, std::fabs(v));
    require(largest <= 16.0 * (A.n + 2) * A.n * eps * (bound_norm * size_x + size_b) + 1e-300, what, A.n);
}

// The largest row sum of |L| |U| (or |L| |L'|): the norm the residual of a solve with them is bounded by.
double product_norm(const Dense& L, const Dense& U) {
    const Dense G = dense_oracles::product(dense_oracles::absolute(L), dense_oracles::absolute(U));
    double largest = 0;
    for (bl_index i = 0; i < G.m; ++i) {
        double row = 0;
        for (bl_index j = 0; j < G.n; ++j) row += G(i, j);
        largest = std::fmax(largest, row);
    }
    return largest;
}

// A clear margin for definiteness: eigenvalues within it of zero may go either way in rounding.
double definiteness_margin(const Dense& A) { return 1e-8 * (1 + dense_oracles::frobenius(A)); }

// Updates L L' by w w' and downdates it by v v' (w and v on the pattern of column k of L), checking
// each result against the matrix it must factor and the downdate's refusal against definiteness.
void check_update_and_downdate(Problem& P, Dense PAPt, bl_factors* N, const bl_analysis* S) {
    bl_matrix* L = N->lower;
    const bl_index n = L->cols;
    const bl_index k = P.choice % n;
    Dense target = PAPt;
    for (int sigma : {+1, -1}) {
        bl_matrix* C = bl_matrix_new(n, 1, L->colptr[k + 1] - L->colptr[k], 1, 0);
        if (!C) return;
        Dense w(n, 1);
        C->colptr[0] = 0;
        bl_index count = 0;
        for (bl_index p = L->colptr[k]; p < L->colptr[k + 1]; ++p) {
            const double x = value_of(static_cast<uint8_t>(P.choice * 31 + p * 7 + sigma));
            C->rowind[count] = L->rowind[p];
            C->values[count++] = x;
            w(L->rowind[p], 0) += x;
        }
        C->colptr[1] = count;
        const Dense wwt = dense_oracles::product(w, dense_oracles::transposed(w));
        for (size_t q = 0; q < target.a.size(); ++q) target.a[q] += sigma * wwt.a[q];
        const double lowest = dense_oracles::symmetric_eigenvalues(target).front();
        const int updated = bl_cholesky_update(L, sigma, C, S->tree_parent);
        bl_matrix_delete(C);
        if (sigma > 0) require(updated == 1, "an update refused");
        if (!updated) {
            require(lowest <= definiteness_margin(target), "a downdate refused for a positive definite result");
            return;
        }
        require(lowest >= -definiteness_margin(target), "a downdate accepted for an indefinite result");
        const Dense Lnew = lower_of(L);
        Dense difference = dense_oracles::product(Lnew, dense_oracles::transposed(Lnew));
        for (size_t q = 0; q < target.a.size(); ++q) difference.a[q] -= target.a[q];
        const double scale = dense_oracles::frobenius(PAPt) + dense_oracles::frobenius(wwt) +
                             product_norm(Lnew, dense_oracles::transposed(Lnew));
        // An update is stable; a downdate loses accuracy with the condition of its result, so it is
        // checked where that is moderate.
        if (sigma > 0)
            require(dense_oracles::frobenius(difference) <= 1e3 * n * eps * scale, "L L' after an update", n);
        else if (lowest > 1e-4 * scale)
            require(dense_oracles::frobenius(difference) <= 1e-7 * scale, "L L' after a downdate", n);
    }
}

void check_cholesky(Problem& P) {
    const Dense& A = P.dense;
    const bl_index n = A.n;
    const double lowest = dense_oracles::symmetric_eigenvalues(A).front();
    const bool definite = lowest > definiteness_margin(A), indefinite = lowest < -definiteness_margin(A);
    const bl_index code = P.choice % 4;
    bl_index* perm = bl_random_perm(n, 1 + P.choice);
    bl_analysis* analyses[2] = {bl_cholesky_analyze(code, P.A), bl_cholesky_analyze_perm(P.A, perm)};
    bl_mem_release(perm);
    for (bl_analysis* S : analyses) {
        if (!S) continue;
        const Dense PAPt = symmetric_permuted(A, S->perm_inv);
        bl_factors* kept = nullptr;
        for (auto factor : {bl_cholesky_factor, bl_cholesky_factor_columns, bl_cholesky_factor_supernodal}) {
            bl_factors* N = factor(P.A, S);
            if (definite) require(N != nullptr, "a positive definite matrix refused", n);
            if (indefinite) require(N == nullptr, "an indefinite matrix factored", n);
            if (!N) continue;
            const Dense L = lower_of(N->lower);
            check_cholesky_factor(PAPt, L, "P A P' = L L'");
            std::vector<double> x = P.b;
            require(bl_cholesky_factors_solve(S, N, x.data()) == 1, "a Cholesky solve refused");
            check_residual(A, x, P.b, product_norm(L, dense_oracles::transposed(L)), "Cholesky residual");
            if (kept) bl_factors_delete(N);
            else kept = N;
        }
        if (kept && (P.choice & 0x80)) {
            // The same factor for every thread count, to the bit.
            const int previous = bl_set_threads(4);
            bl_factors* threaded = bl_cholesky_factor_supernodal(P.A, S);
            bl_set_threads(previous);
            bl_factors* single = bl_cholesky_factor_supernodal(P.A, S);
            require((threaded != nullptr) == (single != nullptr), "threads change the refusal");
            if (threaded && single)
                require(threaded->lower->colptr[n] == single->lower->colptr[n] &&
                            std::memcmp(threaded->lower->values, single->lower->values,
                                        sizeof(double) * static_cast<size_t>(single->lower->colptr[n])) == 0,
                        "threads change the supernodal factor");
            bl_factors_delete(threaded);
            bl_factors_delete(single);
        }
        if (kept) check_update_and_downdate(P, PAPt, kept, S);
        bl_factors_delete(kept);
        bl_analysis_delete(S);
    }
    std::vector<double> x = P.b;
    const int solved = bl_cholesky_solve(code, P.A, x.data());
    if (definite) require(solved == 1, "the one-call Cholesky solve refused a positive definite matrix");
    if (indefinite) require(solved == 0 && x == P.b, "the one-call Cholesky solve accepted an indefinite matrix");
}

// ---- LU ------------------------------------------------------------------------------------------------

void check_lu(Problem& P) {
    const Dense& A = P.dense;
    const bl_index n = A.n;
    const double sigma_squared =
        dense_oracles::symmetric_eigenvalues(dense_oracles::product(dense_oracles::transposed(A), A)).front();
    const bool nonsingular = sigma_squared > 1e-12 * (1 + dense_oracles::frobenius(A) * dense_oracles::frobenius(A));
    const bool singular = dense_oracles::has_empty_line(A);
    // A zero tolerance takes any nonzero pivot; it never takes a zero one. So it bounds no multiplier:
    // where exact elimination meets a zero diagonal, rounding can leave one of the order of eps, whose
    // growth then cancels a later pivot to zero, and a nonsingular matrix is refused. Only a positive
    // tolerance must factor every nonsingular matrix.
    const double tolerances[] = {1.0, 0.1, 0.001, 0.0};
    const double tol = tolerances[(P.choice >> 2) % 4];
    const bool must_factor = nonsingular && tol > 0;
    const bl_index code = P.choice % 4;
    bl_index* perm = bl_random_perm(n, 1 + P.choice);
    bl_analysis* analyses[2] = {bl_lu_analyze(code, P.A), bl_lu_analyze_perm(P.A, perm)};
    bl_mem_release(perm);
    for (bl_analysis* S : analyses) {
        if (!S) continue;
        // The column method, the blocked one (which chooses the column method for small matrices) and
        // the fronts themselves, which small matrices reach only directly.
        for (auto factor : {bl_lu_factor, bl_lu_factor_blocked, bl_lu_factor_frontal}) {
            bl_factors* N = factor(P.A, S, tol);
            if (must_factor) require(N != nullptr, "a nonsingular matrix refused", n);
            if (singular) require(N == nullptr, "a matrix with an empty line factored", n);
            if (N) {
                // P*A*Q: row i of A is row pivot_inv[i], column q[k] of A is column k, q the factors' own
                // column order where their pivoting changed the analysis' one.
                const bl_index* q = N->col_order ? N->col_order : S->col_order;
                Dense PAQ(n, n);
                for (bl_index k = 0; k < n; ++k) {
                    const bl_index j = q ? q[k] : k;
                    for (bl_index i = 0; i < n; ++i) PAQ(N->pivot_inv[i], k) = A(i, j);
                }
                const Dense L = dense_oracles::dense_of(N->lower), U = dense_oracles::dense_of(N->upper);
                for (bl_index k = 0; k < n; ++k) require(L(k, k) == 1, "L has no unit diagonal", k);
                for (bl_index j = 0; j < n; ++j)
                    for (bl_index i = 0; i < n; ++i) {
                        require(i >= j || L(i, j) == 0, "L is not lower triangular", j);
                        require(i <= j || U(i, j) == 0, "U is not upper triangular", j);
                        // The threshold rule bounds every multiplier.
                        require(i <= j || std::fabs(L(i, j)) <= 1 / tol * (1 + 1e-12), "a multiplier beyond 1/tol", j);
                    }
                const Dense bound = dense_oracles::product(dense_oracles::absolute(L), dense_oracles::absolute(U));
                require(dense_oracles::within(PAQ, dense_oracles::product(L, U), bound, 4.0 * (n + 2)), "P A Q = L U",
                        n);
                std::vector<double> x = P.b;
                require(bl_lu_factors_solve(S, N, x.data()) == 1, "an LU solve refused");
                if (nonsingular) check_residual(A, x, P.b, product_norm(L, U), "LU residual");
            }
            bl_factors_delete(N);
        }
        bl_analysis_delete(S);
    }
    std::vector<double> x = P.b;
    const int solved = bl_lu_solve(code, P.A, x.data(), tol);
    if (must_factor) require(solved == 1, "the one-call LU solve refused a nonsingular matrix");
    if (singular) require(solved == 0 && x == P.b, "the one-call LU solve accepted a matrix with an empty line");
}

// ---- QR ------------------------------------------------------------------------------------------------

// The reflections take P*A*Q to R: applied to each column of P*A*Q (with its fictitious zero rows) they
// leave R's column, to within the rounding of orthogonal transformations.
void check_qr_factor(const Dense& A, const bl_analysis* S, const bl_factors* N) {
    const bl_index m2 = S->rows_ext, n = A.n;
    const Dense R = dense_oracles::dense_of(N->upper);
    for (bl_index k = 0; k < n; ++k) {
        const bl_index j = S->col_order ? S->col_order[k] : k;
        std::vector<double> x(static_cast<size_t>(m2), 0.0);
        for (bl_index i = 0; i < A.m; ++i) x[S->perm_inv[i]] = A(i, j);
        const double size = dense_oracles::norm2(x);
        for (bl_index r = 0; r < n; ++r)
            require(bl_householder_apply(N->lower, r, N->betas[r], x.data()) == 1, "a reflection refused");
        for (bl_index i = 0; i < m2; ++i) {
            const double expected = i < R.m ? R(i, k) : 0.0;
            require(i <= k || expected == 0, "R is not upper triangular", k);
            require(std::fabs(x[i] - expected) <= 16.0 * (m2 + n) * eps * size + 1e-300, "Q' P A Q = R", k);
        }
    }
}

void check_qr(Problem& P) {
    // QR factors a matrix with at least as many rows as columns: A itself, or A' for the minimum norm solve.
    const bool tall = P.dense.m >= P.dense.n;
    bl_matrix* C = tall ? P.A : bl_matrix_transpose(P.A, 1);
    if (!C) return;
    const Dense Cd = tall ? P.dense : dense_oracles::transposed(P.dense);
    const Dense& A = P.dense;
    const bool full_rank =
        dense_oracles::symmetric_eigenvalues(dense_oracles::product(dense_oracles::transposed(Cd), Cd)).front() >
        1e-12 * (1 + dense_oracles::frobenius(A) * dense_oracles::frobenius(A));
    const bl_index code = P.choice % 4;
    bl_index* perm = bl_random_perm(Cd.n, 1 + P.choice);
    bl_analysis* analyses[2] = {bl_qr_analyze(code, C, 1), bl_qr_analyze_perm(C, perm)};
    bl_mem_release(perm);
    for (bl_analysis* S : analyses) {
        if (!S) continue;
        bl_factors* N = bl_qr_factor(C, S);
        require(N != nullptr, "QR refused", Cd.n);
        check_qr_factor(Cd, S, N);
        // The solves are defined for a matrix of full rank only.
        std::vector<double> x(static_cast<size_t>(std::max(A.m, A.n)), 0.0);
        std::copy(P.b.begin(), P.b.end(), x.begin());
        const int solved = tall ? bl_qr_least_squares_solve(S, N, x.data()) : bl_qr_min_norm_solve(S, N, x.data());
        require(solved == 1, "a QR solve refused");
        x.resize(static_cast<size_t>(A.n));
        if (full_rank) {
            require(dense_oracles::finite(x), "a QR solve of full rank is not finite", A.n);
            std::vector<double> r = dense_oracles::times(A, x);
            for (size_t i = 0; i < r.size(); ++i) r[i] = P.b[i] - r[i];
            const double size_a = dense_oracles::frobenius(A), size_x = dense_oracles::norm2(x);
            const double size_b = dense_oracles::norm2(P.b);
            if (tall) {
                // Least squares: the residual is orthogonal to the columns of A, to the backward error's
                // eps |A| (|A| |x| + |r|).
                const std::vector<double> normal = dense_oracles::times(dense_oracles::transposed(A), r);
                require(dense_oracles::norm2(normal) <=
                            64.0 * (A.m + A.n) * eps * size_a * (2 * size_a * size_x + size_b) + 1e-300,
                        "A' (b - A x) = 0", A.n);
            } else {
                require(dense_oracles::norm2(r) <= 64.0 * (A.m + A.n) * eps * (size_a * size_x + size_b) + 1e-300,
                        "A x = b", A.m);
            }
        }
        bl_factors_delete(N);
        bl_analysis_delete(S);
    }
    if (!tall) bl_matrix_delete(C);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    Problem P;
    if (!read_problem(in, P)) {
        bl_matrix_delete(P.A);
        return 0;
    }
    if (P.shape == Shape::symmetric) check_cholesky(P);
    if (P.shape != Shape::rectangular) check_lu(P);
    check_qr(P);
    bl_matrix_delete(P.A);
    return 0;
}
