// Dense column-major kernels of the supernodal factorizations: product, symmetric update, triangular
// solve with several right-hand sides, and Cholesky.
#ifndef BRELLIS_DENSE_KERNELS_H
#define BRELLIS_DENSE_KERNELS_H

#include <stddef.h>

#include "brellis.h"

// Element (i, j) of a block with leading dimension ld is at [i + j*ld]; ld >= the block's row count.
// The built-in kernels fix the order of every floating-point operation of each result element, and
// that order depends only on the sizes: results are bit-identical on every x86-64 machine, whichever
// vector width the kernels pick at run time. Built with BRELLIS_BLAS the standalone library routes
// the same calls to BLAS/LAPACK, whose rounding may differ.
//
// work: scratch of at least bl_dense_work_size(largest) doubles, owned by the caller, where no row
// count, column count or inner dimension of the call exceeds largest (unused with BLAS). Zero sizes
// are allowed and do nothing.

enum class bl_op { plain, transposed };
enum class bl_side { left, right };
enum class bl_triangle { lower, upper };
enum class bl_diagonal { stored, unit };

size_t bl_dense_work_size(bl_index largest);

// For tests that compare whole factorizations across the vector widths: with on, every call of the
// built-in kernels goes to the plain x86-64 set instead of the widest one the processor runs.
void bl_dense_prefer_generic(bool on);

// C (m-by-n) -= op(A) * op(B), where op(A) is m-by-k and op(B) is k-by-n.
void bl_dense_product(bl_op op_a, bl_op op_b, bl_index m, bl_index n, bl_index k, const double* A,
                      bl_index lda, const double* B, bl_index ldb, double* C, bl_index ldc, double* work);

// The lower triangle of the n-by-n C -= A*A' (plain: A is n-by-k) or A'*A (transposed: A is k-by-n).
// The part of C above the diagonal is neither read nor written.
void bl_dense_symmetric_update(bl_op op, bl_index n, bl_index k, const double* A, bl_index lda, double* C,
                               bl_index ldc, double* work);

// Overwrites the m-by-n B with X solving op(T)*X = B (left; T is m-by-m) or X*op(T) = B (right; T is
// n-by-n). Only T's given triangle is read, and with a unit diagonal not even its diagonal.
void bl_dense_triangular_solve(bl_side side, bl_triangle triangle, bl_op op, bl_diagonal diagonal, bl_index m,
                               bl_index n, const double* T, bl_index ldt, double* B, bl_index ldb,
                               double* work);

// A = L*L' in place on the lower triangle of the n-by-n A (the part above the diagonal is untouched).
// 1 on success; 0 as soon as a pivot is zero or negative (an ordered test: a NaN pivot goes on into
// the square root), with A then partly overwritten.
int bl_dense_cholesky(bl_index n, double* A, bl_index lda, double* work);

#endif
