/* The array half of the runtime: array types, creation, access and the call's memory allocator. */
#ifndef MEXHOST_MATRIX_H
#define MEXHOST_MATRIX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Only the 32-bit index interface exists here: dimensions, capacities, column pointers and row
 * indices are int, and the plain names below map to the _700 forms. */
#ifndef MX_COMPAT_32
#error "this runtime provides the 32-bit index API only"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

typedef int mwSize;
typedef int mwIndex;

typedef bool mxLogical;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX } mxComplexity;

/* Memory. A block obtained during a plug-in call belongs to that call and is reclaimed when the call
 * ends, unless it was made persistent (mexMakeMemoryPersistent) or attached to an array that the call
 * returns. A request that cannot be served returns null and leaves an old block (mxRealloc) valid. */
void* mxMalloc(size_t bytes);
void* mxCalloc(size_t count, size_t size);
void* mxRealloc(void* block, size_t bytes);
/* Accepts null. Freeing a block that an array still points to clears that pointer in the array. */
void mxFree(void* block);

/* Creation. Numeric data is zeroed. Arrays created during a call and not returned in an output slot
 * are destroyed when the call ends. Negative sizes, a class that is not numeric, or a request that
 * cannot be served give null. A full array with no elements has null data. */
mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity);
mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID class_id, mxComplexity complexity);
/* Sparse arrays: m-by-n with room for max(nzmax, 1) entries and all column pointers 0. */
mxArray* mxCreateSparse_700(int m, int n, int nzmax, mxComplexity complexity);
mxArray* mxCreateSparseLogicalMatrix_700(int m, int n, int nzmax);
/* Frees the array and every block it owns; accepts null. */
void mxDestroyArray(mxArray* array);

/* Inquiry. */
mxClassID mxGetClassID(const mxArray* array);
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsLogical(const mxArray* array);

/* Data: the real part (any class; as double* for double arrays), the imaginary part (null when real),
 * and a sparse array's column pointers (n+1), row indices and capacity. */
double* mxGetPr(const mxArray* array);
double* mxGetPi(const mxArray* array);
void* mxGetData(const mxArray* array);
int* mxGetJc_700(const mxArray* array);
int* mxGetIr_700(const mxArray* array);
int mxGetNzmax_700(const mxArray* array);

/* Changing an array. A block attached with a setter comes from mxMalloc, mxCalloc or mxRealloc and is
 * owned by the array from then on; the block it replaces is not freed (free it first with mxFree). */
void mxSetM_700(mxArray* array, int m);
void mxSetN_700(mxArray* array, int n);
void mxSetNzmax_700(mxArray* array, int nzmax);
void mxSetPr(mxArray* array, double* real);
void mxSetPi(mxArray* array, double* imaginary);
void mxSetJc_700(mxArray* array, int* colptr);
void mxSetIr_700(mxArray* array, int* rowind);

#define mxGetJc mxGetJc_700
#define mxGetIr mxGetIr_700
#define mxGetNzmax mxGetNzmax_700
#define mxSetJc mxSetJc_700
#define mxSetIr mxSetIr_700
#define mxSetNzmax mxSetNzmax_700
#define mxSetM mxSetM_700
#define mxSetN mxSetN_700
#define mxCreateSparse mxCreateSparse_700
#define mxCreateSparseLogicalMatrix mxCreateSparseLogicalMatrix_700
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericMatrix mxCreateNumericMatrix_700

#ifdef __cplusplus
}
#endif

#endif /* MEXHOST_MATRIX_H */
