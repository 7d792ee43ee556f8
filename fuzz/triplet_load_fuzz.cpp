// Fuzz harness: arbitrary bytes as the text of a triplet matrix; the loaded matrix must be consistent.
#include <cstdint>
#include <cstdio>

#include "brellis.h"

namespace {

// What every loaded matrix must satisfy: a triplet matrix with values, every entry inside its
// dimensions and within its capacity.
bool consistent(const bl_matrix* T) {
    if (T->triplet_nnz < 0 || T->triplet_nnz > T->nzmax || !T->values) return false;
    for (bl_index k = 0; k < T->triplet_nnz; ++k) {
        if (T->rowind[k] < 0 || T->rowind[k] >= T->rows) return false;
        if (T->colptr[k] < 0 || T->colptr[k] >= T->cols) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream only reads the bytes; fmemopen merely lacks a const overload.
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!f) return 0;
    bl_matrix* T = bl_triplet_load(f);
    std::fclose(f);
    if (T && !consistent(T)) __builtin_trap();
    bl_matrix_delete(T);
    return 0;
}
