// Array records: full numeric arrays, inquiry, data access and destruction.
#include <cstring>

#include "mex.h"
#include "runtime/state.h"

namespace mexhost::detail {
namespace {

// Puts the array at the head of the scope's doubly linked list, which lets unlist_array remove it
// later without a search.
void list_array(mxArray* array, CallScope* scope) {
    array->scope = scope;
    array->prev = nullptr;
    array->next = scope->arrays;
    if (scope->arrays) scope->arrays->prev = array;
    scope->arrays = array;
}

}  // namespace

std::size_t element_size(mxClassID class_id) {
    switch (class_id) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS: return 2;
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxLOGICAL_CLASS: return sizeof(mxLogical);
        // Zero marks a class without a numeric element size, which mxCreateNumericMatrix_700
        // refuses.
        default: return 0;
    }
}

mxArray* new_record(mxClassID class_id, bool sparse, int m, int n) {
    // The zeroed record starts with null data fields, so mxDestroyArray can take it at any stage
    // of construction. new_block does not count a request; callers do that, so one array counts
    // once however many blocks it needs.
    void* memory = new_block(sizeof(mxArray), true);
    if (!memory) return nullptr;
    mxArray* array = static_cast<mxArray*>(memory);
    array->class_id = class_id;
    array->sparse = sparse;
    array->m = m;
    array->n = n;
    // Outside a call the array is on no list, and the caller has to destroy it.
    if (current_scope()) list_array(array, current_scope());
    return array;
}

// A data block owned by array from the start; null when bytes is 0.
bool add_data(mxArray* array, void** field, std::size_t bytes) {
    if (bytes == 0) return true;
    void* payload = new_block(bytes, true);
    if (!payload) return false;
    attach(array, field, payload);
    return true;
}

void unlist_array(mxArray* array) {
    CallScope* scope = array->scope;
    // An array on no list is left as it is, so outputs already taken out of their scope can later
    // be destroyed normally.
    if (!scope) return;
    if (array->prev) array->prev->next = array->next;
    else scope->arrays = array->next;
    if (array->next) array->next->prev = array->prev;
    array->prev = array->next = nullptr;
    array->scope = nullptr;
}

// Copies every data block whole, by the size it was allocated with, so that a capacity or a size
// changed without resizing the block can never make the copy read past it.
mxArray* duplicate_array(const mxArray* array) {
    mxArray* copy = new_record(array->class_id, array->sparse, array->m, array->n);
    if (!copy) return nullptr;
    copy->nzmax = array->nzmax;
    copy->complex = array->complex;
    // Sources and targets are parallel: entry k of one belongs to entry k of the other.
    void* const sources[] = {array->real, array->imag, array->jc, array->ir};
    void** const targets[] = {&copy->real, &copy->imag, reinterpret_cast<void**>(&copy->jc),
                              reinterpret_cast<void**>(&copy->ir)};
    for (int k = 0; k < 4; ++k) {
        if (!sources[k]) continue;
        const std::size_t bytes = header_of(sources[k])->bytes;
        void* payload = new_block(bytes, false);
        if (!payload) {
            // Blocks attached so far belong to the copy and are freed with it.
            mxDestroyArray(copy);
            return nullptr;
        }
        std::memcpy(payload, sources[k], bytes);
        attach(copy, targets[k], payload);
    }
    return copy;
}

}  // namespace mexhost::detail

using namespace mexhost::detail;

extern "C" {

mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID class_id, mxComplexity complexity) {
    if (!take_request()) return nullptr;
    const std::size_t size = element_size(class_id);
    // Logical needs its own test because element_size gives it a nonzero size.
    if (m < 0 || n < 0 || size == 0 || class_id == mxLOGICAL_CLASS) return nullptr;
    mxArray* array = new_record(class_id, false, m, n);
    if (!array) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(m) * static_cast<std::size_t>(n) * size;
    array->complex = complexity == mxCOMPLEX;
    // Either block may fail after the record exists; destroying the array then frees whatever was
    // attached.
    if (!add_data(array, &array->real, bytes) || (complexity == mxCOMPLEX && !add_data(array, &array->imag, bytes))) {
        mxDestroyArray(array);
        return nullptr;
    }
    return array;
}

mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity complexity) {
    return mxCreateNumericMatrix_700(m, n, mxDOUBLE_CLASS, complexity);
}

void mxDestroyArray(mxArray* array) {
    if (!array) return;
    // The data blocks go before the record, since free_block clears the owner's field and so
    // writes into the record. A null field is skipped.
    free_block(array->real);
    free_block(array->imag);
    free_block(array->jc);
    free_block(array->ir);
    unlist_array(array);
    free_block(array);
}

mxClassID mxGetClassID(const mxArray* array) { return array->class_id; }
size_t mxGetM(const mxArray* array) { return static_cast<size_t>(array->m); }
size_t mxGetN(const mxArray* array) { return static_cast<size_t>(array->n); }
size_t mxGetNumberOfElements(const mxArray* array) {
    // Counts m * n for sparse arrays too, not their stored entries. Widening first matters: 50,000
    // by 50,000 is 2,500,000,000, beyond a 32-bit int.
    return static_cast<size_t>(array->m) * static_cast<size_t>(array->n);
}
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }
bool mxIsDouble(const mxArray* array) { return array->class_id == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* array) { return array->class_id == mxSINGLE_CLASS; }
bool mxIsLogical(const mxArray* array) { return array->class_id == mxLOGICAL_CLASS; }

double* mxGetPr(const mxArray* array) { return static_cast<double*>(array->real); }
double* mxGetPi(const mxArray* array) { return static_cast<double*>(array->imag); }
void* mxGetData(const mxArray* array) { return array->real; }

// Changes the recorded size only. The data block is not resized, so the caller has to keep the two
// in step.
void mxSetM_700(mxArray* array, int m) { array->m = m < 0 ? 0 : m; }
void mxSetN_700(mxArray* array, int n) { array->n = n < 0 ? 0 : n; }
// The array takes ownership of the new block, which leaves the running call's list. A different
// block it replaces returns to that list.
void mxSetPr(mxArray* array, double* real) { attach(array, &array->real, real); }
void mxSetPi(mxArray* array, double* imaginary) {
    attach(array, &array->imag, imaginary);
    // The complex flag follows the pointer, so passing null makes the array real.
    array->complex = imaginary != nullptr;
}

}  // extern "C"
