// Scaled residuals of the factorizations and solves, and the GoogleTest assertions that judge them.
#ifndef BRELLIS_TESTS_FACTOR_RESIDUALS_H
#define BRELLIS_TESTS_FACTOR_RESIDUALS_H

#include <gtest/gtest.h>

#include <vector>

#include "brellis.h"

namespace bl_test {

// Each residual below is a 1-norm divided by (dimension * |A| * eps), so that a backward-stable method
// leaves a value of order 1 whatever the size and scale of A. A value above the threshold means a
// wrong factor, not bad luck: the worst seen on the solver table is 0.8 (P*A*P' - L*L' of a 1-by-1
// matrix; 0.15 for QR, 0.06 for LU, 0.4 for the solves), so 30 leaves room for rounding on larger
// matrices and still sees one entry of a factor wrong by a millionth of its size.
constexpr double residual_threshold = 30;

// |P*A*Q - L*U| / (n |A| eps) for the LU factors of a square A (Q the analysis' column order).
double lu_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N);
// |P*A*P' - L*L'| / (n |A| eps) for the Cholesky factor of the symmetric matrix whose upper triangle A
// stores (the triangle the factorization reads).
double cholesky_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N);
// |H'*P*A*Q - R| / (m |A| eps) for the QR factors of an m-by-n A (m >= n), H the product of the
// reflections in V and the betas; the fictitious rows of P*A*Q are zero.
double qr_factor_residual(const bl_matrix* A, const bl_analysis* S, const bl_factors* N);
// In the two solve residuals, x has A->cols entries and b A->rows.
// |b - A*x| / (max(m, n) (|A| |x| + |b|) eps): the normwise backward error of a solve of A x = b.
double solve_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b);
// |A'*(b - A*x)| / (m |A| (|A| |x| + |b|) eps): zero at the least-squares solution of a tall A.
double least_squares_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b);

// The predicates behind the macros: pass when the residual is at most residual_threshold (a NaN fails),
// and otherwise report its value, the threshold and the matrix's size.
testing::AssertionResult lu_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                            const bl_analysis* S, const bl_factors* N);
testing::AssertionResult cholesky_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                                  const bl_analysis* S, const bl_factors* N);
testing::AssertionResult qr_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                            const bl_analysis* S, const bl_factors* N);
testing::AssertionResult solve_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                               const std::vector<double>& x, const std::vector<double>& b);
testing::AssertionResult least_squares_residual_format(const char*, const char*, const char*, const bl_matrix* A,
                                                       const std::vector<double>& x, const std::vector<double>& b);

}  // namespace bl_test

#define EXPECT_LU_RESIDUAL_SMALL(A, S, N) EXPECT_PRED_FORMAT3(::bl_test::lu_residual_format, A, S, N)
#define EXPECT_CHOLESKY_RESIDUAL_SMALL(A, S, N) EXPECT_PRED_FORMAT3(::bl_test::cholesky_residual_format, A, S, N)
#define EXPECT_QR_RESIDUAL_SMALL(A, S, N) EXPECT_PRED_FORMAT3(::bl_test::qr_residual_format, A, S, N)
#define EXPECT_SOLVE_RESIDUAL_SMALL(A, x, b) EXPECT_PRED_FORMAT3(::bl_test::solve_residual_format, A, x, b)
#define EXPECT_LEAST_SQUARES_RESIDUAL_SMALL(A, x, b) \
    EXPECT_PRED_FORMAT3(::bl_test::least_squares_residual_format, A, x, b)

#endif
