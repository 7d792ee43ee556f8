// Orderings by code or by METIS, and the analyses that take them.
#include "ordering.h"

#include "handles.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

const bl_index* or_natural(const std::vector<bl_index>& p) { return p.empty() ? nullptr : p.data(); }

}  // namespace

bool metis_available() {
#ifdef BRELLIS_WITH_METIS
    return true;
#else
    return false;
#endif
}

std::vector<bl_index> column_order(const bl_matrix* A, const Ordering& ordering) {
    if (!ordering.given.empty()) return ordering.given;
    IndexArray p;
#ifdef BRELLIS_WITH_METIS
    if (ordering.metis) p.reset(bl_metis_order(A));
#endif
    if (!ordering.metis) p.reset(bl_min_degree(ordering.code, A));
    if (!p && (ordering.metis || ordering.code != 0)) computation_error("the ordering failed (out of memory)");
    return p ? std::vector<bl_index>(p.get(), p.get() + A->cols) : std::vector<bl_index>();
}

bl_analysis* analyze_cholesky(const bl_matrix* A, const Ordering& ordering) {
    if (!ordering.metis && ordering.given.empty()) return bl_cholesky_analyze(ordering.code, A);
    return bl_cholesky_analyze_perm(A, or_natural(column_order(A, ordering)));
}

bl_analysis* analyze_lu(const bl_matrix* A, const Ordering& ordering) {
    if (!ordering.metis && ordering.given.empty()) return bl_qr_analyze(ordering.code, A, 0);
    return bl_lu_analyze_perm(A, or_natural(column_order(A, ordering)));
}

bl_analysis* analyze_qr(const bl_matrix* A, const Ordering& ordering) {
    if (!ordering.metis) return bl_qr_analyze(ordering.code, A, 1);
    return bl_qr_analyze_perm(A, or_natural(column_order(A, ordering)));
}

}  // namespace brellis_tool
