// The ordering rule of the front ends and the analyses that follow a request.
#include "frontends/ordering_dispatch.h"

#include "graph/min_degree_fill.h"

namespace brellis_frontends {

namespace {

using Source = OrderingRequest::Source;

// The rule's two thresholds, measured as the header says.
constexpr bl_index metis_least_order = 20000;
constexpr double metis_least_fill = 40;

bl_analysis* analyze_with_permutation(Factorization f, const bl_matrix* A, const bl_index* p) {
    switch (f) {
        case Factorization::cholesky: return bl_cholesky_analyze_perm(A, p);
        case Factorization::lu: return bl_lu_analyze_perm(A, p);
        case Factorization::qr: return bl_qr_analyze_perm(A, p);
    }
    return nullptr;
}

bl_analysis* analyze_with_code(Factorization f, const bl_matrix* A, int code) {
    switch (f) {
        case Factorization::cholesky: return bl_cholesky_analyze(code, A);
        case Factorization::lu: return bl_qr_analyze(code, A, 0);
        case Factorization::qr: return bl_qr_analyze(code, A, 1);
    }
    return nullptr;
}

bl_analysis* analyze_with_metis(Factorization f, const bl_matrix* A) {
#ifdef BRELLIS_WITH_METIS
    bl_index* p = bl_metis_order(A);
    bl_analysis* S = p ? analyze_with_permutation(f, A, p) : nullptr;
    bl_mem_release(p);
    return S;
#else
    (void)f;
    (void)A;
    return nullptr;
#endif
}

double upper_entries(const bl_matrix* A) {
    double count = 0;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) count += A->rowind[p] <= j;
    return count;
}

OrderingRequest with_code(int code) {
    OrderingRequest request;
    request.source = Source::code;
    request.code = code;
    return request;
}

// The rule for LU. The fill the minimum degree elimination counts bounds the Cholesky factor's entries
// from above, within a percent or two on grids and random matrices. Where it lies below half the
// threshold METIS cannot pay, and the Cholesky analysis that would measure those entries (a tenth of an
// LU's time on a 200-by-200 grid, whose count is a quarter of the threshold) is not made; elsewhere
// that analysis is made, with the same order.
bl_analysis* analyze_lu_by_rule(const bl_matrix* A, OrderingRequest& used) {
    double fill = 0;
    bl_index* order = bl_min_degree_with_fill(1, A, &fill);
    if (!order) return nullptr;
    const double threshold = metis_least_fill * upper_entries(A);
    bl_analysis* S = nullptr;
    if (2 * fill < threshold) {
        S = bl_lu_analyze_perm(A, order);
    } else if (bl_analysis* C = bl_cholesky_analyze_perm(A, order)) {
        const bool metis_pays = C->nnz_l >= threshold;
        bl_analysis_delete(C);
        if (metis_pays) used.source = Source::metis;
        S = metis_pays ? analyze_with_metis(Factorization::lu, A) : bl_lu_analyze_perm(A, order);
    }
    bl_mem_release(order);
    return S;
}

// The rule for Cholesky and LU. The minimum degree analysis that measures the fill is the Cholesky
// analysis itself when it is kept, so a Cholesky below the fill threshold pays for nothing.
bl_analysis* analyze_by_rule(Factorization f, const bl_matrix* A, OrderingRequest& used) {
    used = with_code(1);
    if (!metis_built() || A->rows != A->cols || A->cols < metis_least_order) return analyze_with_code(f, A, 1);
    if (f == Factorization::lu) return analyze_lu_by_rule(A, used);
    bl_analysis* S = bl_cholesky_analyze(1, A);
    if (!S) return nullptr;
    if (S->nnz_l < metis_least_fill * upper_entries(A)) return S;
    bl_analysis_delete(S);
    used.source = Source::metis;
    return analyze_with_metis(f, A);
}

}  // namespace

bool metis_built() {
#ifdef BRELLIS_WITH_METIS
    return true;
#else
    return false;
#endif
}

bl_analysis* analyze(Factorization f, const bl_matrix* A, const OrderingRequest& request, OrderingRequest* used) {
    OrderingRequest taken = request;
    bl_analysis* S = nullptr;
    if (request.source == Source::by_rule && f == Factorization::qr) taken = with_code(3);
    if (taken.source == Source::by_rule) S = A ? analyze_by_rule(f, A, taken) : nullptr;
    else if (taken.source == Source::metis) S = analyze_with_metis(f, A);
    else if (taken.source == Source::permutation) S = analyze_with_permutation(f, A, taken.permutation);
    else S = analyze_with_code(f, A, taken.code);
    if (used) *used = taken;
    return S;
}

}  // namespace brellis_frontends
