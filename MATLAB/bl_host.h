/* The host layer: validation of host arrays and conversions between them and the library's records. */
#ifndef BL_HOST_H
#define BL_HOST_H

#include "brellis.h"
#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every operation here runs inside one plug-in call. A failed test ends the call through the host's
 * error call with one fixed message and does not return; so does a null from the host's allocator or
 * array creation ("out of memory"). */

/* Returns only if A passes; m or n of -1 means any size. by_length compares the element count with m*n
 * (any shape), otherwise the row and column counts are compared one by one. sparse: 1 must be sparse,
 * 0 must be full. values: A's data will be read as real doubles (so it must be real and of class double). */
void bl_host_check(int by_length, bl_index m, bl_index n, int square, int sparse, int values,
                   const mxArray* A);

/* Fills view as a compressed-column matrix that borrows A's arrays (values only when values is set) and
 * returns it. The view owns nothing: never resize or delete it; it lives no longer than the call. */
bl_matrix* bl_host_get_sparse(bl_matrix* view, int square, int values, const mxArray* A);

/* Hands the compressed-column matrix *handle (with values, made by the library) to a new host sparse
 * array of the same capacity: its three arrays become the array's, the record is freed and *handle is
 * cleared. */
mxArray* bl_host_put_sparse(bl_matrix** handle);

/* A's own data (borrowed, never to be written), after checking A is real, full, double and n-by-1. */
double* bl_host_get_dense(bl_index n, const mxArray* A);

/* Creates an n-by-1 host array in *out, copies b into it and returns its data for solving in place. */
double* bl_host_put_dense(bl_index n, const double* b, mxArray** out);

/* The n 1-based indices held (as doubles, any shape) by A as a new 0-based array, the caller's to
 * release. Every index must be at least lo; *imax receives the largest of 0 and the indices read, for
 * the caller to check against its own upper bound. */
bl_index* bl_host_get_index(bl_index n, const mxArray* A, bl_index* imax, bl_index lo);

/* A new 1-by-n host array holding p[k] + offset (k + offset when p is null); p is released when release
 * is set. */
mxArray* bl_host_put_index(bl_index* p, bl_index n, bl_index offset, int release);

#ifdef __cplusplus
}
#endif

#endif /* BL_HOST_H */
