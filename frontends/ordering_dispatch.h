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
    int code = 1;                           // for Source::code: 0 natural, 1 A+A', 2, 3 A'A
    const bl_index* permutation = nullptr;  // for Source::permutation: n entries, old positions in new order
};

// Whether this build's library carries METIS.
bool metis_built();

// The analysis of A for the factorization with the requested order; null when the analysis fails,
// when METIS is asked for in a build without it, or when the permutation is not one of 0 .. n-1. The
// caller owns the result (bl_analysis_delete). used, when given, receives the order taken (never
// by_rule).
//
// The rule (by_rule): QR takes code 3 (A'A). Cholesky and LU take METIS's nested dissection where it
// is built and pays, minimum degree on A+A' (code 1) otherwise. It pays on large graphs that fill
// like a 3D mesh: of order 20000 or more whose minimum degree Cholesky factor of the symmetric pattern
// holds 40 or more entries for each entry of A's upper triangle. Measured at one thread on 2D and 3D
// grids and on the collection's matrices: the grids of 2D meshes stay near 15 up to order 10^6, where
// METIS costs 2.8 times the time for 24% fewer entries; a 3D mesh of 27000 nodes reaches 52, where
// the times are even and METIS saves 26% of the entries; it saves a quarter of the time at 64000
// nodes and more than half at 216000.
bl_analysis* analyze(Factorization f, const bl_matrix* A, const OrderingRequest& request,
                     OrderingRequest* used = nullptr);

}  // namespace brellis_frontends

#endif
