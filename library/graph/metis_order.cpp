// Fill-reducing order by METIS's nested dissection, in builds configured with BRELLIS_METIS only.
#include <metis.h>

#include <mutex>
#include <type_traits>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"

static_assert(std::is_same<idx_t, bl_index>::value, "METIS must be built with 32-bit indices");

namespace {

int off_diagonal(bl_index i, bl_index j, double, void*) { return i != j; }

// The graph METIS orders: the pattern of A+A' for a square A, of A'A otherwise, without its diagonal.
bl_matrix* ordering_graph(const bl_matrix* A) {
    bl_matrix* AT = bl_matrix_transpose(A, 0);
    bl_matrix* G = !AT                  ? nullptr
                   : A->rows == A->cols ? bl_matrix_add(A, AT, 0, 0)
                                        : bl_matrix_multiply(AT, A);
    bl_matrix_delete(AT);
    if (G && bl_filter_entries(G, off_diagonal, nullptr) < 0) G = bl_matrix_delete(G);
    return G;
}

}  // namespace

extern "C" {

bl_index* bl_metis_order(const bl_matrix* A) {
    if (!A || A->triplet_nnz != -1) return bl_fail(BL_STATUS_INVALID, nullptr);
    bl_index n = A->cols;
    bl_matrix* G = ordering_graph(A);
    bl_index* p = bl_array<bl_index>(n);
    bl_index* pinv = bl_array<bl_index>(n);
    bool ok = G && p && pinv;
    if (ok && n > 0) {
        idx_t options[METIS_NOPTIONS];
        METIS_SetDefaultOptions(options);
        options[METIS_OPTION_NUMBERING] = 0;
        // METIS keeps state across a call that concurrent calls disturb: orders from several threads at
        // once differed from one another and from the one-thread order. One call at a time gives every
        // caller the order it would get alone.
        static std::mutex one_at_a_time;
        const std::lock_guard<std::mutex> lock(one_at_a_time);
        const int result = METIS_NodeND(&n, G->colptr, G->rowind, nullptr, options, p, pinv);
        ok = result == METIS_OK ||
             bl_fail(result == METIS_ERROR_MEMORY ? BL_STATUS_OUT_OF_MEMORY : BL_STATUS_INVALID, false);
    }
    bl_matrix_delete(G);
    bl_mem_release(pinv);
    return ok ? p : static_cast<bl_index*>(bl_mem_release(p));
}

}  // extern "C"
