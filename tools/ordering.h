// The ordering a command analyses with: one of the library's ordering codes, or METIS's nested
// dissection where the build has it.
#ifndef BRELLIS_TOOL_ORDERING_H
#define BRELLIS_TOOL_ORDERING_H

#include <vector>

#include "brellis.h"

namespace brellis_tool {

struct Ordering {
    int code = 1;
    bool metis = false;          // METIS instead of the code
    std::vector<bl_index> given; // the caller's permutation instead of either, when not empty
};

// Whether this build can order with METIS.
bool metis_available();
// The fill-reducing order of A's columns (old positions in new order); empty for the natural order.
// Raises a computation error when the ordering cannot be made.
std::vector<bl_index> column_order(const bl_matrix* A, const Ordering& ordering);
// The analyses for that ordering; null when they run out of memory.
bl_analysis* analyze_cholesky(const bl_matrix* A, const Ordering& ordering);
bl_analysis* analyze_lu(const bl_matrix* A, const Ordering& ordering);
bl_analysis* analyze_qr(const bl_matrix* A, const Ordering& ordering);

}  // namespace brellis_tool

#endif
