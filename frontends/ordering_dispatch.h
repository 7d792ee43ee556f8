// The ordering a front end analyses with: a code, METIS, the caller's permutation, or the measured rule.
#ifndef BRELLIS_FRONTENDS_ORDERING_DISPATCH_H
#define BRELLIS_FRONTENDS_ORDERING_DISPATCH_H

#include "brellis.h"

namespace brellis_frontends {

enum class Factorization { cholesky, lu, qr };

// How the caller asked for the fill-reducing order. by_rule leaves the choice to default_ordering.
struct OrderingRequest {
    enum class Source { by_rule, code, metis, permutation };
    Source source = Source::by_rule;
    int code = 1;                             // for Source::code: 0 natural, 1 A+A', 2, 3 A'A
    const bl_index* permutation = nullptr;    // for Source::permutation: n entries, old positions in new order
};

// Whether this build's library carries METIS.
bool metis_built();

// The order a factorization gets when the caller names none: METIS's nested dissection for Cholesky and
// LU on graphs large enough that it pays, in builds that have it; minimum degree on A+A' (code 1)
// otherwise; code 3 (A'A) for QR. Never by_rule.
OrderingRequest default_ordering(Factorization f, const bl_matrix* A);

// request with by_rule replaced by default_ordering's choice.
OrderingRequest resolved(const OrderingRequest& request, Factorization f, const bl_matrix* A);

// The analysis of A for the factorization with the requested order (by_rule resolved first); null
// when the analysis fails, when METIS is asked for in a build without it, or when the permutation is
// not one of 0 .. n-1. The caller owns the result (bl_analysis_delete).
bl_analysis* analyze(Factorization f, const bl_matrix* A, const OrderingRequest& request);

}  // namespace brellis_frontends

#endif
