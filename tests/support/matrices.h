// Test matrices: owning handles, builders, column readers, dense twins, generators and fixtures.
#ifndef BRELLIS_TESTS_MATRICES_H
#define BRELLIS_TESTS_MATRICES_H

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "brellis.h"
#include "brellis_handles.hpp"

namespace bl_test {

using Matrix = bl_matrix_ptr;
using Analysis = bl_analysis_ptr;
using Factors = bl_factors_ptr;
using Blocks = bl_blocks_ptr;
using IndexArray = bl_index_ptr;

struct Entry {
    bl_index row;
    bl_index col;
    double value;
};

// Compressed-column matrix holding the entries in the given order within each column (duplicates kept).
// values == false gives a pattern.
Matrix make_matrix(bl_index m, bl_index n, const std::vector<Entry>& entries, bool values = true);
// Every position of an m-by-n matrix stored, rows increasing, the value at (i, j) being i + j + 1.
Matrix full_matrix(bl_index m, bl_index n, bool values = true);
// Pattern holding the given (row, column) positions, in that order within each column.
Matrix pattern_matrix(bl_index m, bl_index n, const std::vector<std::pair<bl_index, bl_index>>& positions);

// Rows and values of column j of a compressed-column matrix, in storage order.
std::vector<bl_index> column_rows(const bl_matrix* A, bl_index j);
std::vector<double> column_values(const bl_matrix* A, bl_index j);
// Whether some column stores a row more than once.
bool has_duplicates(const bl_matrix* A);

// Column-major dense matrix; the oracle for sparse results.
struct Dense {
    bl_index rows = 0;
    bl_index cols = 0;
    std::vector<double> a;
    Dense() = default;
    Dense(bl_index m, bl_index n) : rows(m), cols(n), a(static_cast<size_t>(m) * n, 0.0) {}
    double& at(bl_index i, bl_index j) { return a[static_cast<size_t>(j) * rows + i]; }
    double at(bl_index i, bl_index j) const { return a[static_cast<size_t>(j) * rows + i]; }
};

Dense to_dense(const bl_matrix* A);  // either form; duplicates summed; a pattern counts 1
Matrix from_dense(const Dense& D);   // stores the nonzeros, rows increasing
Dense dense_multiply(const Dense& A, const Dense& B);
Dense dense_transpose(const Dense& A);
double max_abs_difference(const Dense& A, const Dense& B);
// The symmetric matrix whose upper triangle A stores, reordered to P*A*P' (pinv null: A itself);
// with pattern set, or when A has no values, every stored entry counts 1, explicit zeros included.
Dense symmetric_twin(const bl_matrix* A, const bl_index* pinv = nullptr, bool pattern = false);
// L*L', summed column by column as outer products, so the cost follows the entries of L.
Dense product_with_transpose(const bl_matrix* L);

Matrix copy_matrix(const bl_matrix* A);                    // deep copy, same form, capacity and order
bool same_matrix(const bl_matrix* A, const bl_matrix* B);  // same form, sizes, entries in storage order

// Random m-by-n matrix with about density*m*n entries, reproducible from seed; values in [-1, 1].
Matrix random_sparse(bl_index m, bl_index n, double density, uint32_t seed, bool values = true);
// Random symmetric positive definite matrix (both triangles stored), diagonally dominant.
Matrix random_spd(bl_index n, double density, uint32_t seed);
// Random n-by-n triangular matrix with its diagonal first (lower) or last (upper) in every column, of
// magnitude in [2, 3], and each off-diagonal entry present with probability density, valued in [-1, 1],
// in shuffled order within the column. With repeats_and_signs, about a fifth of the off-diagonal
// entries are stored twice and each diagonal entry takes a random sign.
Matrix random_triangular(bl_index n, double density, uint32_t seed, bool lower, bool repeats_and_signs = false);
// n values uniform in [-bound, bound], reproducible from seed.
std::vector<double> random_vector(bl_index n, uint32_t seed, double bound = 1.0);
// A random permutation of 0 .. n-1.
std::vector<bl_index> random_permutation(bl_index n, uint32_t seed);
// A x, summed column by column, for a compressed-column A with values.
std::vector<double> sparse_times(const bl_matrix* A, const std::vector<double>& x);
// max over the rows of |A x - b| relative to |A| |x| + |b|: a backward error a stable solve keeps near eps.
double scaled_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b);
// 5-point (2D) and 7-point (3D) Laplacians, both triangles stored, rows increasing in every column.
Matrix laplacian_2d(bl_index nx, bl_index ny);
Matrix laplacian_3d(bl_index nx, bl_index ny, bl_index nz);
// Upper triangle (diagonal included) of a compressed-column matrix.
Matrix upper_triangle(const bl_matrix* A);
// n-by-n pattern whose column j < n-1 holds rows j and j+1 and whose last column holds row 0 alone:
// every line of it lies on one long path, the case that would exhaust a recursive search's stack.
Matrix chain_closed_by_corner(bl_index n);

// Matrix Market (coordinate, real/integer/pattern, general/symmetric) from tests/data; symmetric
// files are expanded to both triangles.
Matrix read_fixture(const std::string& name);
std::string fixture_path(const std::string& name);

}  // namespace bl_test

#endif
