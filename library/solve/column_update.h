// The column update shared by the triangular solves: x[Gi[p]] -= Gx[p] * x[j] over a range of entries.
#ifndef BRELLIS_COLUMN_UPDATE_H
#define BRELLIS_COLUMN_UPDATE_H

#include "brellis.h"

namespace bl_detail {

// x[Gi[p]] -= Gx[p] * x[j] for p = from .. to-1, in order. Each target receives its updates in the
// plain order, so the values are exactly those of the plain loop. Until an entry's row is j itself,
// x[j] stays fixed and is held in a register; from that entry on it is read afresh for every entry,
// since it then changes what the later entries subtract. Inlined: a call would cost as much as a short
// column.
[[gnu::always_inline]] inline void scatter_column(const bl_index* Gi, const double* Gx, bl_index from,
                                                  bl_index to, double* x, bl_index j) {
    const double xj = x[j];
    bl_index p = from;
    for (; p + 4 <= to; p += 4) {
        const bl_index i0 = Gi[p], i1 = Gi[p + 1], i2 = Gi[p + 2], i3 = Gi[p + 3];
        if ((i0 == j) | (i1 == j) | (i2 == j) | (i3 == j)) break;
        x[i0] = x[i0] - Gx[p] * xj;
        x[i1] = x[i1] - Gx[p + 1] * xj;
        x[i2] = x[i2] - Gx[p + 2] * xj;
        x[i3] = x[i3] - Gx[p + 3] * xj;
    }
    for (; p < to; ++p) {
        const bl_index i = Gi[p];
        if (i == j) {
            for (; p < to; ++p) x[Gi[p]] = x[Gi[p]] - Gx[p] * x[j];
            return;
        }
        x[i] = x[i] - Gx[p] * xj;
    }
}

}  // namespace bl_detail

#endif  // BRELLIS_COLUMN_UPDATE_H
