// Validation of host arrays and conversion between them and the library's records, without copying.
#include <cmath>
#include <cstdint>

#include "bl_host.h"

namespace {

const char* const kOutOfMemory = "out of memory";

// The host's arrays are indexed with the library's own width, so its column pointers and row indices
// serve as colptr and rowind in place.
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

void bl_host_check(int by_length, bl_index m, bl_index n, int square, int sparse, int values,
                   const mxArray* A) {
    const size_t rows = mxGetM(A);
    const size_t cols = mxGetN(A);
    if (values && mxIsComplex(A)) mexErrMsgTxt("matrix must be real; try Tarvik instead");
    if (sparse && !mxIsSparse(A)) mexErrMsgTxt("matrix must be sparse");
    if (!sparse && mxIsSparse(A)) mexErrMsgTxt("matrix must be full");
    // A sparse logical array has no doubles behind its data pointer, so reading values needs the class
    // test for sparse arrays as much as for full ones.
    if (values && !mxIsDouble(A)) mexErrMsgTxt("matrix must be double");
    if (by_length) {
        // Formed in 64 bits so that a product beyond 32 bits cannot wrap onto the element count.
        if (m >= 0 && n >= 0 &&
            static_cast<int64_t>(m) * static_cast<int64_t>(n) !=
                static_cast<int64_t>(mxGetNumberOfElements(A)))
            mexErrMsgTxt("wrong length");
    } else {
        if (m >= 0 && static_cast<size_t>(m) != rows) mexErrMsgTxt("wrong dimension");
        if (n >= 0 && static_cast<size_t>(n) != cols) mexErrMsgTxt("wrong dimension");
    }
    if (square && rows != cols) mexErrMsgTxt("matrix must be square");
}

bl_matrix* bl_host_get_sparse(bl_matrix* view, int square, int values, const mxArray* A) {
    bl_host_check(0, -1, -1, square, 1, values, A);
    view->rows = static_cast<bl_index>(mxGetM(A));
    view->cols = static_cast<bl_index>(mxGetN(A));
    view->colptr = host_colptr(A);
    view->rowind = host_rowind(A);
    view->values = values ? mxGetPr(A) : nullptr;
    view->nzmax = static_cast<bl_index>(mxGetNzmax_700(A));
    view->triplet_nnz = -1;
    return view;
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
    bl_mem_release(mxGetJc_700(result));
    bl_mem_release(mxGetIr_700(result));
    bl_mem_release(mxGetPr(result));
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

double* bl_host_get_dense(bl_index n, const mxArray* A) {
    bl_host_check(0, n, 1, 0, 0, 1, A);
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
    bl_host_check(1, n, 1, 0, 0, 1, A);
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

mxArray* bl_host_put_index(bl_index* p, bl_index n, bl_index offset, int release) {
    mxArray* result = mxCreateDoubleMatrix_700(1, n, mxREAL);
    if (!result) mexErrMsgTxt(kOutOfMemory);
    double* a = mxGetPr(result);
    for (bl_index k = 0; k < n; ++k) {
        // Summed in 64 bits: exact for every pair of 32-bit indices.
        const int64_t index = static_cast<int64_t>(p ? p[k] : k) + offset;
        a[k] = static_cast<double>(index);
    }
    if (release) bl_mem_release(p);
    return result;
}

}  // extern "C"
