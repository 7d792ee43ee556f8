// The blocked LU's entry: the rule that picks the multifrontal or the column method, decided as far as
// it can be before any structure is built, and the measured structure handed on to the fronts.
#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "lu/lu_arguments.h"
#include "lu/lu_blocked.h"
#include "lu/lu_fronts.h"

bool bl_lu_fronts_may_pay(bl_index n, double entries) {
    const double per_column = n > 0 ? entries / n : 0;
    return (n >= 1000 && per_column >= 4) || (n >= 500 && per_column >= 6);
}

double bl_lu_growth_bound(const bl_matrix* A) {
    const bl_index n = A->cols;
    const bl_index entries = A->colptr[n];
    bl_index* row_count = bl_zero_array<bl_index>(n);
    if (!row_count) return -1;
    for (bl_index p = 0; p < entries; ++p) ++row_count[A->rowind[p]];
    double least = 0;  // index j has at least max(row count, column count) entries in A+A'
    for (bl_index j = 0; j < n; ++j) {
        const bl_index column_count = A->colptr[j + 1] - A->colptr[j];
        least += row_count[j] > column_count ? row_count[j] : column_count;
    }
    bl_mem_release(row_count);
    return entries > 0 ? least / entries : 1;
}

bool bl_lu_fronts_pay(double pattern_growth) { return pattern_growth <= 1.5; }

extern "C" {

bl_factors* bl_lu_factor_blocked(const bl_matrix* A, const bl_analysis* S, double tol) {
    if (!bl_lu_arguments_fit(A, S)) return bl_fail(BL_STATUS_INVALID, nullptr);
    if (!bl_lu_fronts_may_pay(A->cols, A->colptr[A->cols])) return bl_lu_factor(A, S, tol);
    const double bound = bl_lu_growth_bound(A);
    if (bound < 0) return nullptr;
    if (!bl_lu_fronts_pay(bound)) return bl_lu_factor(A, S, tol);
    bl_lu_tree T;
    const bool measured = bl_lu_tree_measure(T, A, S->col_order);
    if (measured && bl_lu_fronts_pay(T.pattern_growth)) return bl_lu_factor_measured(T, A, tol);
    bl_lu_tree_release(T);
    return measured ? bl_lu_factor(A, S, tol) : nullptr;
}

}  // extern "C"
