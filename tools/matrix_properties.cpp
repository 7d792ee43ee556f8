// Symmetry, diagonal and rank facts, permuted patterns, and the products behind residuals.
#include "matrix_properties.h"

#include <cmath>
#include <cstring>

#include "tool_error.h"

namespace brellis_tool {

namespace {

Matrix transposed(const bl_matrix* A) {
    Matrix T(bl_matrix_transpose(A, 1));
    if (!T) computation_error("out of memory while transposing the matrix");
    return T;
}

}  // namespace

SymmetryFacts symmetry_of(const bl_matrix* A) {
    SymmetryFacts facts;
    if (A->rows != A->cols) return facts;
    // Transposing twice sorts A's columns, so A and A' can be compared position by position.
    const Matrix AT = transposed(A);
    const Matrix sorted = transposed(AT.get());
    const bl_index n = A->cols;
    const size_t nnz = static_cast<size_t>(entry_count(A));
    facts.pattern = std::memcmp(AT->colptr, sorted->colptr, sizeof(bl_index) * (n + 1)) == 0 &&
                    std::memcmp(AT->rowind, sorted->rowind, sizeof(bl_index) * nnz) == 0;
    facts.values = facts.pattern;
    for (size_t p = 0; facts.values && p < nnz; ++p) facts.values = AT->values[p] == sorted->values[p];
    return facts;
}

bool has_positive_diagonal(const bl_matrix* A) {
    if (A->rows != A->cols) return false;
    for (bl_index j = 0; j < A->cols; ++j) {
        bool positive = false;
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            if (A->rowind[p] == j) positive = A->values[p] > 0;
        if (!positive) return false;
    }
    return true;
}

bl_index structural_rank(const bl_matrix* A) {
    const IndexArray match(bl_max_transversal(A, 0));
    if (!match) computation_error("out of memory while matching rows and columns");
    bl_index rank = 0;
    for (bl_index j = 0; j < A->cols; ++j) rank += match.get()[A->rows + j] >= 0;
    return rank;
}

Matrix permuted_pattern(const bl_matrix* A, const bl_index* p, const bl_index* q) {
    const IndexArray pinv(bl_invert_perm(p, A->rows));
    if (p && !pinv) computation_error("out of memory while permuting the matrix");
    Matrix C(bl_matrix_permute(A, pinv.get(), q, 0));
    if (!C) computation_error("out of memory while permuting the matrix");
    return C;
}

std::vector<double> multiply(const bl_matrix* A, const std::vector<double>& x) {
    std::vector<double> y(static_cast<size_t>(A->rows), 0.0);
    bl_matvec_accumulate(A, x.data(), y.data());
    return y;
}

std::vector<double> multiply_transpose(const bl_matrix* A, const std::vector<double>& r) {
    std::vector<double> y(static_cast<size_t>(A->cols), 0.0);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) y[j] += A->values[p] * r[A->rowind[p]];
    return y;
}

double norm2(const std::vector<double>& x) {
    // Scaled so that a large solution does not overflow the sum of squares.
    double scale = 0;
    for (double v : x) scale = std::fmax(scale, std::fabs(v));
    if (scale == 0 || !std::isfinite(scale)) return scale;
    double sum = 0;
    for (double v : x) sum += (v / scale) * (v / scale);
    return scale * std::sqrt(sum);
}

bool all_finite(const std::vector<double>& x) {
    for (double v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace brellis_tool
