// The flip mark, v -> -v-2, and visited marks kept with it in a searched matrix's own column pointers.
#ifndef BRELLIS_POINTER_MARKS_H
#define BRELLIS_POINTER_MARKS_H

#include "brellis.h"

namespace bl_detail {

// The flip v -> -v-2 maps every index or pointer (0 or more) to a value of -2 or less, leaves -1 as
// it is, and is its own inverse. A search marks a visited node by flipping its column pointer (or its
// entry of a workspace of non-negative values), so no mark array is needed and removing the marks
// costs only the nodes reached; the minimum degree ordering records absorptions with it.
constexpr bl_index flip(bl_index v) { return -v - 2; }
inline bool is_marked(const bl_index* colptr, bl_index j) { return colptr[j] < 0; }
// A column's bounds may belong to marked nodes.
inline bl_index unflipped(bl_index v) { return v < 0 ? flip(v) : v; }

// Passes over nodes[p ..] eight at a time while all eight are marked, and returns where a group with an
// unmarked node starts (or fewer than eight remain before end). Most nodes a search meets are marked
// already; the AND of eight pointers is negative exactly when all eight are.
[[gnu::always_inline]] inline bl_index skip_marked_eights(const bl_index* colptr, const bl_index* nodes,
                                                          bl_index p, bl_index end) {
    for (; p + 8 <= end; p += 8)
        if ((colptr[nodes[p]] & colptr[nodes[p + 1]] & colptr[nodes[p + 2]] & colptr[nodes[p + 3]] &
             colptr[nodes[p + 4]] & colptr[nodes[p + 5]] & colptr[nodes[p + 6]] & colptr[nodes[p + 7]]) >= 0)
            break;
    return p;
}

}  // namespace bl_detail

#endif
