// Scaled residuals of the factorizations and solves, computed a column at a time from the factors as
// stored, so that no dense copy of a large matrix is needed.
#include "factor_residuals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace bl_test {

namespace {

// Measures how far computed factors and solutions are from reproducing their matrix, as 1-norms
// scaled by dimension, matrix norm and machine epsilon. The three factor residuals rebuild one
// column at a time in a dense work vector, subtract the matching column and keep the largest
// column sum, so the work vector must be cleared for each column. The two solve residuals start
// from b - A*x instead. All five pass through ratio for scaling, and the format functions hand the
// result to judge, which turns it into a GoogleTest outcome.
constexpr double eps = std::numeric_limits<double>::epsilon();

// The columns of a sparse matrix as (row, value) lists.
using Columns = std::vector<std::vector<std::pair<bl_index, double>>>;

double column_sum(const std::vector<std::pair<bl_index, double>>& column) {
    double s = 0;
    for (const auto& e : column) s += std::fabs(e.second);
    return s;
}

// The matrix 1-norm is the largest column sum, not the sum over all columns. A matrix without
// columns gives 0.
double norm1(const Columns& columns) {
    double worst = 0;
    for (const auto& column : columns) worst = std::max(worst, column_sum(column));
    return worst;
}

double norm1(const bl_matrix* A) {
    double worst = 0;
    for (bl_index j = 0; j < A->cols; ++j) {
        double s = 0;
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) s += std::fabs(A->values[p]);
        worst = std::max(worst, s);
    }
    return worst;
}

// A vector counts as a single column, so its 1-norm is the plain sum and is consistent with the
// matrix overloads.
double norm1(const std::vector<double>& v) {
    double s = 0;
    for (double e : v) s += std::fabs(e);
    return s;
}

// x += a * column j of F.
void add_column(const bl_matrix* F, bl_index j, double a, std::vector<double>& x) {
    for (bl_index p = F->colptr[j]; p < F->colptr[j + 1]; ++p) x[F->rowind[p]] += a * F->values[p];
}

// The residual's norm over the scale; an exact zero residual of a zero matrix counts as 0.
double ratio(double residual, double scale) {
    // Without this a zero matrix would give 0/0, a NaN that judge rejects. A nonzero residual over
    // a zero scale still becomes infinite and fails.
    if (residual == 0) return 0;
    return residual / scale;
}

// The symmetric matrix whose upper triangle A stores, in the rows and columns of P*A*P'.
Columns symmetric_columns(const bl_matrix* A, const bl_index* pinv) {
    Columns columns(A->cols);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            // Entries below the diagonal are ignored; the mirrored copy of the upper triangle
            // takes their place.
            if (i > j) continue;
            // A null pinv means the natural order. With pinv = {2, 0, 1}, entry (0, 1) moves to
            // (2, 0), so column 0 gets row 2 and column 2 gets row 0.
            const bl_index pi = pinv ? pinv[i] : i, pj = pinv ? pinv[j] : j;
            columns[pj].push_back({pi, A->values[p]});
            // A diagonal entry is its own mirror image and would be counted twice without this
            // test.
            if (pi != pj) columns[pi].push_back({pj, A->values[p]});
        }
    return columns;
}

// r = b - A*x.
std::vector<double> residual_vector(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> r = b;
    for (bl_index j = 0; j < A->cols; ++j) add_column(A, j, -x[j], r);
    return r;
}

testing::AssertionResult judge(const char* what, double residual, const bl_matrix* A) {
    std::ostringstream size;
    size << A->rows << "-by-" << A->cols;
    // A NaN compares false here and so takes the failure path; turning the test round to residual
    // > threshold would let it pass.
    if (residual <= residual_threshold)
        return testing::AssertionSuccess() << what << " residual " << residual << " of " << size.str();
    return testing::AssertionFailure() << what << " residual of the " << size.str() << " matrix is " << residual
                                       << ", above the threshold " << residual_threshold;
}

}  // namespace

double lu_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index n = A->cols;
    const bl_matrix* L = N->lower;
    const bl_matrix* U = N->upper;
    // A method that delays pivots ends with a column order of its own.
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    double worst = 0;
    std::vector<double> x(n);
    for (bl_index k = 0; k < n; ++k) {
        std::fill(x.begin(), x.end(), 0.0);
        // Column k of L*U is the sum of L(:,i) * U(i,k) over the entries of column k of U.
        for (bl_index p = U->colptr[k]; p < U->colptr[k + 1]; ++p) add_column(L, U->rowind[p], U->values[p], x);
        const bl_index col = q ? q[k] : k;
        // pivot_inv takes a row of A to its row in the factors. The difference formed is L*U -
        // P*A*Q, whose sign does not matter to the norm.
        for (bl_index p = A->colptr[col]; p < A->colptr[col + 1]; ++p) x[N->pivot_inv[A->rowind[p]]] -= A->values[p];
        worst = std::max(worst, norm1(x));
    }
    return ratio(worst, n * norm1(A) * eps);
}

double cholesky_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index n = A->cols;
    const bl_matrix* L = N->lower;
    // Row k of L lists the columns j whose L(:,j) * L(k,j) make up column k of L*L'.
    Columns rows_of_l(n);
    // L is stored by columns, so its rows are gathered once here instead of being searched for at
    // every k.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p) rows_of_l[L->rowind[p]].push_back({j, L->values[p]});
    const Columns B = symmetric_columns(A, S->perm_inv);
    double worst = 0;
    std::vector<double> x(n);
    for (bl_index k = 0; k < n; ++k) {
        std::fill(x.begin(), x.end(), 0.0);
        // For L with rows (2, 0) and (1, 2), column 1 is 1*(2, 1) + 2*(0, 2) = (2, 5), the second
        // column of the matrix with rows (4, 2) and (2, 5).
        for (const auto& e : rows_of_l[k]) add_column(L, e.first, e.second, x);
        for (const auto& e : B[k]) x[e.first] -= e.second;
        worst = std::max(worst, norm1(x));
    }
    // The norm is taken of B, which holds both triangles, because A need only supply the upper
    // one.
    return ratio(worst, n * norm1(B) * eps);
}

double qr_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N) {
    const bl_index m = A->rows, n = A->cols;
    const bl_matrix* R = N->upper;
    double worst = 0;
    // The work vector has rows_ext entries rather than m, to leave room for the fictitious rows,
    // which stay zero until the reflections are applied.
    std::vector<double> y(S->rows_ext);
    for (bl_index k = 0; k < n; ++k) {
        std::fill(y.begin(), y.end(), 0.0);
        const bl_index col = S->col_order ? S->col_order[k] : k;
        for (bl_index p = A->colptr[col]; p < A->colptr[col + 1]; ++p) y[S->perm_inv[A->rowind[p]]] += A->values[p];
        // The reflections must be applied from the first to the last to give H' times the column;
        // the reverse order would give a different product.
        for (bl_index j = 0; j < n; ++j) bl_householder_apply(N->lower, j, N->betas[j], y.data());
        // Whatever remains in a row where R stores no entry also counts as residual, so a column
        // not properly reduced shows up.
        add_column(R, k, -1.0, y);
        worst = std::max(worst, norm1(y));
    }
    return ratio(worst, m * norm1(A) * eps);
}

double solve_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    const double dimension = std::max(A->rows, A->cols);
    const std::vector<double> r = residual_vector(A, x, b);
    // With |A| = 2, |x| = 3, |b| = 6 and dimension 1 the scale is 12 eps, so a residual of 12 eps
    // gives 1.
    return ratio(norm1(r), dimension * (norm1(A) * norm1(x) + norm1(b)) * eps);
}

double least_squares_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    const std::vector<double> r = residual_vector(A, x, b);
    std::vector<double> g(A->cols, 0.0);
    // Forms A'*r as one dot product per column, without building the transpose. r itself need not
    // be small: for A = (1, 1)', b = (1, 3) and x = 2, r is (-1, 1) and g is 0.
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) g[j] += A->values[p] * r[A->rowind[p]];
    const double norm_a = norm1(A);
    // The extra factor |A| matches the multiplication by A', so scaling A and b together leaves
    // the ratio unchanged.
    return ratio(norm1(g), A->rows * norm_a * (norm_a * norm1(x) + norm1(b)) * eps);
}

// The three unnamed strings are the argument expressions' source text, which EXPECT_PRED_FORMAT3
// passes first; they must stay in the signature although the message does not use them.
testing::AssertionResult lu_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                            const bl_analysis* S, const bl_factors* N) {
    return judge("P*A*Q - L*U", lu_factor_residual(A, S, N), A);
}

testing::AssertionResult cholesky_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                                  const bl_analysis* S, const bl_factors* N) {
    return judge("P*A*P' - L*L'", cholesky_factor_residual(A, S, N), A);
}

testing::AssertionResult qr_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                            const bl_analysis* S, const bl_factors* N) {
    return judge("H'*P*A*Q - R", qr_factor_residual(A, S, N), A);
}

testing::AssertionResult solve_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                               const std::vector<double>& x, const std::vector<double>& b) {
    return judge("b - A*x", solve_residual(A, x, b), A);
}

// The size reported is that of A, although the norm judged is of a vector with one entry per
// column.
testing::AssertionResult least_squares_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                                       const std::vector<double>& x, const std::vector<double>& b) {
    return judge("A'*(b - A*x)", least_squares_residual(A, x, b), A);
}

}  // namespace bl_test
