// Sparse arrays: creation with zeroed column pointers, and their index arrays and capacity.
#include "mex.h"
#include "runtime/state.h"

using namespace mexhost::detail;

namespace {

// Column pointers for n+1 columns, and room for max(nzmax, 1) entries as an empty array has.
mxArray* create_sparse(int m, int n, int nzmax, mxClassID class_id, bool complex) {
    // The request is counted before the sizes are checked, so a call refused for a negative size
    // has still used one up.
    if (!take_request()) return nullptr;
    if (m < 0 || n < 0 || nzmax < 0) return nullptr;
    mxArray* array = new_record(class_id, true, m, n);
    if (!array) return nullptr;
    const int capacity = nzmax > 0 ? nzmax : 1;
    const std::size_t entries = static_cast<std::size_t>(capacity);
    array->nzmax = capacity;
    array->complex = complex;
    // Each && stops at the first block that cannot be had. Zeroed column pointers make every
    // column empty, and n is widened before the 1 is added so that the largest int does not
    // overflow. With n = 3, nzmax = 0 and real doubles, jc takes 16 bytes, ir 4 and real 8.
    const bool made =
        add_data(array, reinterpret_cast<void**>(&array->jc), (static_cast<std::size_t>(n) + 1) * sizeof(int)) &&
        add_data(array, reinterpret_cast<void**>(&array->ir), entries * sizeof(int)) &&
        add_data(array, &array->real, entries * element_size(class_id)) &&
        (!complex || add_data(array, &array->imag, entries * element_size(class_id)));
    // The record already owns the blocks added before the failure, so destroying it releases those
    // too.
    if (!made) {
        mxDestroyArray(array);
        return nullptr;
    }
    return array;
}

}  // namespace

extern "C" {

mxArray* mxCreateSparse_700(int m, int n, int nzmax, mxComplexity complexity) {
    return create_sparse(m, n, nzmax, mxDOUBLE_CLASS, complexity == mxCOMPLEX);
}

mxArray* mxCreateSparseLogicalMatrix_700(int m, int n, int nzmax) {
    return create_sparse(m, n, nzmax, mxLOGICAL_CLASS, false);
}

int* mxGetJc_700(const mxArray* array) { return array->jc; }
int* mxGetIr_700(const mxArray* array) { return array->ir; }
int mxGetNzmax_700(const mxArray* array) { return array->nzmax; }

// Only the recorded capacity changes here: ir, real and imag keep their present blocks.
void mxSetNzmax_700(mxArray* array, int nzmax) { array->nzmax = nzmax > 0 ? nzmax : 1; }
void mxSetJc_700(mxArray* array, int* colptr) { attach(array, reinterpret_cast<void**>(&array->jc), colptr); }
void mxSetIr_700(mxArray* array, int* rowind) { attach(array, reinterpret_cast<void**>(&array->ir), rowind); }

}  // extern "C"
