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

/* What bl_host_check asks of an array. */
#define BL_HOST_ANY_SIZE (-1) /* m or n: not compared */
typedef enum bl_host_size_test {
    BL_HOST_BY_DIMENSIONS = 0, /* the row count against m, then the column count against n */
    BL_HOST_BY_LENGTH = 1      /* the element count against m*n, whatever the shape */
} bl_host_size_test;
typedef enum bl_host_shape { BL_HOST_ANY_SHAPE = 0, BL_HOST_SQUARE = 1 } bl_host_shape;
typedef enum bl_host_storage { BL_HOST_FULL = 0, BL_HOST_SPARSE = 1 } bl_host_storage;
typedef enum bl_host_data {
    BL_HOST_PATTERN_ONLY = 0, /* the data is not read */
    BL_HOST_REAL_VALUES = 1   /* the data is read as real doubles: A must be real and of class double */
} bl_host_data;

/* Returns only if A passes; see the enumerations above for what each argument asks. */
void bl_host_check(bl_host_size_test size_test, bl_index m, bl_index n, bl_host_shape shape,
                   bl_host_storage storage, bl_host_data data, const mxArray* A);

/* Fills view as a read-only compressed-column matrix over A's own arrays (values only for
 * BL_HOST_REAL_VALUES) and returns it. The view owns nothing: never resize or delete it; it lives no
 * longer than the call. */
const bl_matrix* bl_host_get_sparse(bl_matrix* view, bl_host_shape shape, bl_host_data data,
                                    const mxArray* A);

/* The one writable use of a view: lends it to the sparse solve, which flips the column pointers of the
 * matrix it searches (the host's own array) and restores every one before it returns. Nothing else
 * may write through the result. */
bl_matrix* bl_host_borrow_for_marks(const bl_matrix* view);

/* Hands the compressed-column matrix *handle (with values, made by the library) to a new host sparse
 * array of the same capacity: its three arrays become the array's, the record is freed and *handle is
 * cleared. */
mxArray* bl_host_put_sparse(bl_matrix** handle);

/* A's own data (borrowed, never to be written), after checking A is real, full, double and n-by-1. */
const double* bl_host_get_dense(bl_index n, const mxArray* A);

/* Creates an n-by-1 host array in *out, copies b into it and returns its data for solving in place. */
double* bl_host_put_dense(bl_index n, const double* b, mxArray** out);

/* The n 1-based indices held (as doubles, any shape) by A as a new 0-based array, the caller's to
 * release. Every index must be at least lo; *imax receives the largest of 0 and the indices read, for
 * the caller to check against its own upper bound. */
bl_index* bl_host_get_index(bl_index n, const mxArray* A, bl_index* imax, bl_index lo);

/* What bl_host_put_index does with its input array. */
typedef enum bl_host_index_input { BL_HOST_KEEP_INDEX = 0, BL_HOST_RELEASE_INDEX = 1 } bl_host_index_input;

/* A new 1-by-n host array holding p[k] + offset (k + offset when p is null); p is released for
 * BL_HOST_RELEASE_INDEX. */
mxArray* bl_host_put_index(bl_index* p, bl_index n, bl_index offset, bl_host_index_input input);

#ifdef __cplusplus
}
#endif

#endif /* BL_HOST_H */
