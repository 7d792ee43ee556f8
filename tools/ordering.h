// The ordering a command analyses with, as its options ask (--code, --ordering) or by the front ends'
// shared rule when they name none.
#ifndef BRELLIS_TOOL_ORDERING_H
#define BRELLIS_TOOL_ORDERING_H

#include <optional>
#include <vector>

#include "brellis.h"
#include "frontends/ordering_dispatch.h"

namespace brellis_tool {

using brellis_frontends::Factorization;
using brellis_frontends::OrderingRequest;

// Whether this build can order with METIS.
bool metis_available();
// The request the options make: --code C, --ordering metis, or the rule when neither is given.
OrderingRequest requested_ordering(const std::optional<int>& code, bool metis);
// The fill-reducing order of A's columns (old positions in new order) for a request that is not
// by_rule; empty for the natural order. Raises a computation error when the ordering cannot be made.
std::vector<bl_index> column_order(const bl_matrix* A, const OrderingRequest& ordering);

}  // namespace brellis_tool

#endif
