// The ordering rule of the front ends and the analyses that follow a request.
#include "frontends/ordering_dispatch.h"

namespace brellis_frontends {

namespace {

// Measured on 2D and 3D grids and on the collection's matrices (time of analysis plus factorization,
// and entries of L, each order against the other): below this order minimum degree is as good or
// better, and the graph partitioning costs more than the fill it saves.
constexpr bl_index metis_least_order = 20000;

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

}  // namespace

bool metis_built() {
#ifdef BRELLIS_WITH_METIS
    return true;
#else
    return false;
#endif
}

OrderingRequest default_ordering(Factorization f, const bl_matrix* A) {
    OrderingRequest chosen;
    chosen.source = OrderingRequest::Source::code;
    chosen.code = f == Factorization::qr ? 3 : 1;
    if (f != Factorization::qr && metis_built() && A && A->cols >= metis_least_order)
        chosen.source = OrderingRequest::Source::metis;
    return chosen;
}

OrderingRequest resolved(const OrderingRequest& request, Factorization f, const bl_matrix* A) {
    return request.source == OrderingRequest::Source::by_rule ? default_ordering(f, A) : request;
}

bl_analysis* analyze(Factorization f, const bl_matrix* A, const OrderingRequest& request) {
    const OrderingRequest chosen = resolved(request, f, A);
    switch (chosen.source) {
        case OrderingRequest::Source::metis: return analyze_with_metis(f, A);
        case OrderingRequest::Source::permutation: return analyze_with_permutation(f, A, chosen.permutation);
        default: return analyze_with_code(f, A, chosen.code);
    }
}

}  // namespace brellis_frontends
