// Validation of host arrays and conversion between them and the library's records, without copying.
#include <cmath>
#include <cstdint>

#include "bl_host.h"

namespace {

const char* const kOutOfMemory = "out of memory";

// The host's arrays are indexed with the library's own width, so its column pointers and row indices
// serve as colptr and rowind in place. The host's accessors give writable pointers even into a const
// input; a view therefore leaves this layer only as a const record (bl_host_get_sparse), and is made
// writable again in one place alone (bl_host_borrow_for_marks).
bl_index* host_colptr(const mxArray* A) { return reinterpret_cast<bl_index*>(mxGetJc_700(A)); }
bl_index* host_rowind(const mxArray* A) { return reinterpret_cast<bl_index*>(mxGetIr_700(A)); }

// Truncates toward zero; NaN and values beyond bl_index become its most negative value, which no
// valid index ever is.
bl_index index_from_double(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<bl_index>(d);
}

}  // namespace

extern "C" {

void bl_host_check(bl_host_size_test size_test, bl_index m, bl_index n, bl_host_shape shape,
                   bl_host_storage storage, bl_host_data data, const mxArray* A) {
    const size_t rows = mxGetM(A);
    const size_t cols = mxGetN(A);
    const bool values = data == BL_HOST_REAL_VALUES;
    const bool sparse = storage == BL_HOST_SPARSE;
    if (values && mxIsComplex(A)) mexErrMsgTxt("matrix must be real; try Tarvik instead");
    if (sparse && !mxIsSparse(A)) mexErrMsgTxt("matrix must be sparse");
    if (!sparse && mxIsSparse(A)) mexErrMsgTxt("matrix must be full");
    // A sparse logical array has no doubles behind its data pointer, so reading values needs the class
    // test for sparse arrays as much as for full ones.
    if (values && !mxIsDouble(A)) mexErrMsgTxt("matrix must be double");
    if (size_test == BL_HOST_BY_LENGTH) {
        // Formed in 64 bits so that a product beyond 32 bits cannot wrap onto the element count.
        if (m >= 0 && n >= 0 &&
            static_cast<int64_t>(m) * static_cast<int64_t>(n) !=
                static_cast<int64_t>(mxGetNumberOfElements(A)))
            mexErrMsgTxt("wrong length");
    } else {
        if (m >= 0 && static_cast<size_t>(m) != rows) mexErrMsgTxt("wrong dimension");
        if (n >= 0 && static_cast<size_t>(n) != cols) mexErrMsgTxt("wrong dimension");
    }
    if (shape == BL_HOST_SQUARE && rows != cols) mexErrMsgTxt("matrix must be square");
}

const bl_matrix* bl_host_get_sparse(bl_matrix* view, bl_host_shape shape, bl_host_data data,
                                    const mxArray* A) {
    bl_host_check(BL_HOST_BY_DIMENSIONS, BL_HOST_ANY_SIZE, BL_HOST_ANY_SIZE, shape, BL_HOST_SPARSE, data, A);
    view->rows = static_cast<bl_index>(mxGetM(A));
    view->cols = static_cast<bl_index>(mxGetN(A));
    view->colptr = host_colptr(A);
    view->rowind = host_rowind(A);
    view->values = data == BL_HOST_REAL_VALUES ? mxGetPr(A) : nullptr;
    view->nzmax = static_cast<bl_index>(mxGetNzmax_700(A));
    view->triplet_nnz = -1;
    return view;
}

bl_matrix* bl_host_borrow_for_marks(const bl_matrix* view) {
    // The host's inputs are read-only to a plug-in: the host may share one array's data among several
    // of its variables. The sparse solve writes into the column pointers all the same, to mark the
    // columns it has visited, because it restores every pointer before it returns: the call runs on
    // the host's thread with nothing of the host's in between, so the change is never seen.
    return const_cast<bl_matrix*>(view);
}

mxArray* bl_host_put_sparse(bl_matrix** handle) {
    // A pattern or a triplet matrix would leave the host array without values or with column pointers
    // that are not column pointers.
    if (!handle || !*handle || (*handle)->triplet_nnz != -1 || !(*handle)->values)
        mexErrMsgTxt("matrix must be compressed-column with values");
    bl_matrix* A = *handle;
    mxArray* result = mxCreateSparse_700(0, 0, 0, mxREAL);
    if (!result) {
        *handle = bl_matrix_delete(A);
        mexErrMsgTxt(kOutOfMemory);
    }
    mxSetM_700(result, A->rows);
    mxSetN_700(result, A->cols);
    // The capacity handed over is the arrays' length, not the entry count.
    mxSetNzmax_700(result, A->nzmax);
    // The host made these for the empty array; they are the host's to free, and the setters below
    // would not free them.
    mxFree(mxGetJc_700(result));
    mxFree(mxGetIr_700(result));
    mxFree(mxGetPr(result));
    mxSetJc_700(result, A->colptr);
    mxSetIr_700(result, A->rowind);
    mxSetPr(result, A->values);
    // From here the three arrays belong to the host array and outlive the call; only the record goes.
    mexMakeMemoryPersistent(A->colptr);
    mexMakeMemoryPersistent(A->rowind);
    mexMakeMemoryPersistent(A->values);
    *handle = static_cast<bl_matrix*>(bl_mem_release(A));
    return result;
}

const double* bl_host_get_dense(bl_index n, const mxArray* A) {
    bl_host_check(BL_HOST_BY_DIMENSIONS, n, 1, BL_HOST_ANY_SHAPE, BL_HOST_FULL, BL_HOST_REAL_VALUES, A);
    return mxGetPr(A);
}

double* bl_host_put_dense(bl_index n, const double* b, mxArray** out) {
    mxArray* result = mxCreateDoubleMatrix_700(n, 1, mxREAL);
    if (!result) mexErrMsgTxt(kOutOfMemory);
    *out = result;
    double* x = mxGetPr(result);
    for (bl_index k = 0; k < n; ++k) x[k] = b[k];
    return x;
}

bl_index* bl_host_get_index(bl_index n, const mxArray* A, bl_index* imax, bl_index lo) {
    // Obtained before the check: should the check end the call, the host reclaims the block.
    bl_index* p = static_cast<bl_index*>(bl_mem_alloc(n, sizeof(bl_index)));
    if (!p) mexErrMsgTxt(kOutOfMemory);
    bl_host_check(BL_HOST_BY_LENGTH, n, 1, BL_HOST_ANY_SHAPE, BL_HOST_FULL, BL_HOST_REAL_VALUES, A);
    const double* a = mxGetPr(A);
    bl_index largest = 0;
    for (bl_index k = 0; k < n; ++k) {
        const bl_index i = index_from_double(a[k]);
        // The unconvertible marker is refused whatever lo is, which also keeps i - 1 from overflowing.
        if (i < lo || i == INT32_MIN) mexErrMsgTxt("index out of bounds");
        p[k] = i - 1;
        if (i > largest) largest = i;
    }
    *imax = largest;
    return p;
}

mxArray* bl_host_put_index(bl_index* p, bl_index n, bl_index offset, bl_host_index_input input) {
    mxArray* result = mxCreateDoubleMatrix_700(1, n, mxREAL);
    if (!result) mexErrMsgTxt(kOutOfMemory);
    double* a = mxGetPr(result);
    for (bl_index k = 0; k < n; ++k) {
        // Summed in 64 bits: exact for every pair of 32-bit indices.
        const int64_t index = static_cast<int64_t>(p ? p[k] : k) + offset;
        a[k] = static_cast<double>(index);
    }
    if (input == BL_HOST_RELEASE_INDEX) bl_mem_release(p);
    return result;
}

}  // extern "C"
