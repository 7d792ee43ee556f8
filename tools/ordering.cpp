// Orderings by code or by METIS for the commands that report the permutation itself.
#include "ordering.h"

#include "handles.h"
#include "tool_error.h"

namespace brellis_tool {

bool metis_available() { return brellis_frontends::metis_built(); }

// METIS wins when both are asked for; with neither, the request keeps its default source and code.
OrderingRequest requested_ordering(const std::optional<int>& code, bool metis) {
    OrderingRequest request;
    if (metis) request.source = OrderingRequest::Source::metis;
    else if (code) request.source = OrderingRequest::Source::code, request.code = *code;
    return request;
}

std::vector<bl_index> column_order(const bl_matrix* A, const OrderingRequest& ordering) {
    const bool metis = ordering.source == OrderingRequest::Source::metis;
    IndexArray p;
#ifdef BRELLIS_WITH_METIS
    // Without METIS in the build this line is gone, so p stays null and a METIS request ends in
    // the error below.
    if (metis) p.reset(bl_metis_order(A));
#endif
    if (!metis) p.reset(bl_min_degree(ordering.code, A));
    // For code 0 a null result is no failure: it means the natural order, returned as an empty
    // vector.
    if (!p && (metis || ordering.code != 0))
        computation_error(std::string("the ordering failed: ") + bl_status_text(bl_last_status()));
    return p ? std::vector<bl_index>(p.get(), p.get() + A->cols) : std::vector<bl_index>();
}

}  // namespace brellis_tool
