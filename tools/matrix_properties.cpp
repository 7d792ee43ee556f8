// Symmetry, diagonal and rank facts, permuted patterns, and the products behind residuals.
#include "matrix_properties.h"

#include <cmath>
#include <vector>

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
    // Column j of A' is row j of A. Repeated positions are summed, so each row stands once in a column
    // and the two columns are equal when they have as many entries and A' finds each of its rows in A.
    const Matrix AT = transposed(A);
    const bl_index n = A->cols;
    std::vector<bl_index> position(static_cast<size_t>(n), -1);  // of each row in A's column j, once set there
    facts.pattern = true;
    facts.values = true;
    for (bl_index j = 0; j < n && facts.pattern; ++j) {
        const bl_index start = A->colptr[j];
        if (A->colptr[j + 1] - start != AT->colptr[j + 1] - AT->colptr[j]) facts.pattern = false;
        for (bl_index p = start; p < A->colptr[j + 1]; ++p) position[A->rowind[p]] = p;
        for (bl_index q = AT->colptr[j]; q < AT->colptr[j + 1] && facts.pattern; ++q) {
            // A position set for an earlier column lies before this column's start.
            const bl_index p = position[AT->rowind[q]];
            if (p < start) facts.pattern = false;
            else if (A->values[p] != AT->values[q]) facts.values = false;
        }
    }
    facts.values = facts.values && facts.pattern;
    return facts;
}

SymmetryFacts symmetry_of(const LoadedMatrix& loaded) {
    const bl_matrix* A = loaded.matrix.get();
    if (loaded.symmetry == Symmetry::symmetric) return {true, true};
    if (loaded.symmetry != Symmetry::skew) return symmetry_of(A);
    // A' = -A, which equals A only where every entry is zero.
    SymmetryFacts facts{true, true};
    for (bl_index p = 0; p < entry_count(A) && facts.values; ++p) facts.values = A->values[p] == 0;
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
