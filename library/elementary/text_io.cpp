// Text input of triplet matrices and the printed listing of a matrix with the version banner.
#include <cstdio>

#include "brellis.h"
#include "brellis_version.h"
#include "core/binding.h"
#include "core/status.h"

namespace {

constexpr const char* rights_notice = "Copyright (c) the Brellis developers. All rights reserved.";

// A brief listing ends after the entry at this storage position.
constexpr bl_index brief_last_position = 21;

// An index field comes from outside, so it is converted only when its truncation toward zero is a
// row or column the matrix can have: 0 .. BL_INDEX_MAX-1 (index BL_INDEX_MAX would need a dimension
// beyond bl_index). NaN fails both comparisons; a conversion out of range would be undefined.
bool index_field(double field, bl_index* index) {
    if (!(field > -1.0 && field < static_cast<double>(BL_INDEX_MAX))) return false;
    *index = static_cast<bl_index>(field);
    return true;
}

double entry_value(const bl_matrix* A, bl_index p) { return A->values ? A->values[p] : 1; }

void print_compressed(const bl_matrix* A, int brief) {
    const bl_index n = A->cols;
    const bl_index* Ap = A->colptr;
    bl_sys_print("%g-by-%g, nzmax: %g nnz: %g, 1-norm: %g\n", static_cast<double>(A->rows),
                 static_cast<double>(n), static_cast<double>(A->nzmax), static_cast<double>(Ap[n]),
                 bl_matrix_norm1(A));
    for (bl_index j = 0; j < n; ++j) {
        bl_sys_print("    col %g : locations %g to %g\n", static_cast<double>(j), static_cast<double>(Ap[j]),
                     static_cast<double>(Ap[j + 1] - 1));
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p) {
            bl_sys_print("      %g : %g\n", static_cast<double>(A->rowind[p]), entry_value(A, p));
            if (brief && p >= brief_last_position) {
                bl_sys_print("  ...\n");
                return;
            }
        }
    }
}

void print_triplet(const bl_matrix* A, int brief) {
    bl_sys_print("triplet: %g-by-%g, nzmax: %g nnz: %g\n", static_cast<double>(A->rows),
                 static_cast<double>(A->cols), static_cast<double>(A->nzmax),
                 static_cast<double>(A->triplet_nnz));
    for (bl_index k = 0; k < A->triplet_nnz; ++k) {
        bl_sys_print("    %g %g : %g\n", static_cast<double>(A->rowind[k]), static_cast<double>(A->colptr[k]),
                     entry_value(A, k));
        if (brief && k >= brief_last_position) {
            bl_sys_print("  ...\n");
            return;
        }
    }
}

}  // namespace

extern "C" {

bl_matrix* bl_triplet_load(FILE* f) {
    if (!f) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_matrix* T = bl_matrix_new(0, 0, 1, 1, 1);
    if (!T) return nullptr;
    double row, col, value;
    // Reading ends quietly at the first entry that cannot be read whole; what came before is the result.
    while (std::fscanf(f, "%lg %lg %lg\n", &row, &col, &value) == 3) {
        bl_index i, j;
        if (!index_field(row, &i) || !index_field(col, &j))
            return bl_fail(BL_STATUS_INVALID, bl_finish_matrix(T, nullptr, nullptr, 0));
        if (!bl_triplet_add(T, i, j, value)) return bl_finish_matrix(T, nullptr, nullptr, 0);
    }
    return bl_finish_matrix(T, nullptr, nullptr, 1);
}

int bl_matrix_print(const bl_matrix* A, int brief) {
    if (!A) {
        bl_sys_print("(null)\n");
        return bl_fail(BL_STATUS_INVALID, 0);
    }
    bl_sys_print("Brellis Version %d.%d.%d, %s.  %s\n", BRELLIS_VERSION_MAJOR, BRELLIS_VERSION_MINOR,
                 BRELLIS_VERSION_PATCH, BRELLIS_VERSION_DATE, rights_notice);
    if (A->triplet_nnz < 0) print_compressed(A, brief);
    else print_triplet(A, brief);
    return 1;
}

}  // extern "C"
