// The graph that the minimum degree ordering eliminates: A+A', A'A, or A'A without its dense rows.
#include "graph/min_degree_graph.h"

#include <cmath>
#include <cstdint>

#include "core/arrays.h"
#include "graph/sum_pattern.h"

namespace {

// Removes from the pattern AT (the transpose of A) every column, a row of A, with more than
// dense_limit entries, closing up the gaps in place.
void drop_dense_rows(bl_matrix* AT, bl_index dense_limit) {
    const bl_index m = AT->cols;
    bl_index q = 0;
    for (bl_index j = 0; j < m; ++j) {
        const bl_index p = AT->colptr[j];
        const bl_index end = AT->colptr[j + 1];
        AT->colptr[j] = q;
        if (end - p > dense_limit) continue;
        for (bl_index t = p; t < end; ++t) AT->rowind[q++] = AT->rowind[t];
    }
    AT->colptr[m] = q;
}

}  // namespace

extern "C" {

int bl_keep_off_diagonal(bl_index i, bl_index j, double, void*) { return i != j; }

}  // extern "C"

bl_index bl_min_degree_dense_limit(bl_index n) {
    const double scaled = 10 * std::sqrt(static_cast<double>(n));
    const double t = scaled < 16 ? 16 : scaled;
    const bl_index limit = static_cast<bl_index>(t);
    return n - 2 < limit ? n - 2 : limit;
}

bl_matrix* bl_min_degree_graph(bl_index order, const bl_matrix* A, bl_index dense_limit) {
    bl_matrix* AT = bl_matrix_transpose(A, 0);
    if (!AT) return nullptr;
    bl_matrix* G = nullptr;
    if (order == 1 && A->rows == A->cols) {
        // A+A' without its diagonal, with room for the elimination's elements from the start, so that
        // its arrays are not copied once more to grow.
        const int64_t both = static_cast<int64_t>(A->colptr[A->cols]) + AT->colptr[AT->cols];
        G = bl_sum_pattern(A, AT, nullptr, nullptr, both / 5 + 2 * static_cast<int64_t>(A->cols), true);
        bl_matrix_delete(AT);
        return G;
    }
    if (order == 2) {
        drop_dense_rows(AT, dense_limit);
        bl_matrix* A2 = bl_matrix_transpose(AT, 0);
        G = A2 ? bl_matrix_multiply(AT, A2) : nullptr;
        bl_matrix_delete(A2);
    } else {
        G = bl_matrix_multiply(AT, A);
    }
    bl_matrix_delete(AT);
    if (G) bl_filter_entries(G, bl_keep_off_diagonal, nullptr);
    return G;
}
