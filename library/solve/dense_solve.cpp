// Triangular solves with a dense right-hand side, in place, reading one compressed-column matrix.
#include "brellis.h"
#include "core/status.h"
#include "solve/column_update.h"

namespace {

using bl_detail::scatter_column;

// A pattern has no diagonal values to divide by: it is refused rather than read through a null array.
bool solvable(const bl_matrix* G, const double* x) { return G && G->triplet_nnz == -1 && G->values && x; }

// The diagonal is found by position: first entry of the column for lower, last for upper. An empty
// column has no diagonal position inside the matrix; it counts as a zero diagonal so that nothing
// outside the column's entries is read (its range of off-diagonal entries is then empty as well).
double first_or_zero(const double* Gx, bl_index p0, bl_index p1) { return p0 < p1 ? Gx[p0] : 0.0; }
double last_or_zero(const double* Gx, bl_index p0, bl_index p1) { return p0 < p1 ? Gx[p1 - 1] : 0.0; }

// x[j] -= Gx[p] * x[Gi[p]] for p = from .. to-1, in order, each result stored at once: an entry whose
// row is j itself reads the running value.
double gather_in_order(const bl_index* Gi, const double* Gx, bl_index from, bl_index to, const double* x,
                       bl_index j) {
    double xj = x[j];
    for (bl_index p = from; p < to; ++p) {
        const bl_index i = Gi[p];
        const double xi = i == j ? xj : x[i];
        xj = xj - Gx[p] * xi;
    }
    return xj;
}

// Below this many entries a column is gathered in order: the partial sums would not pay.
constexpr bl_index kSplitFrom = 8;

// The same gather with four partial sums, which breaks the chain of dependent subtractions that
// otherwise costs one floating-point latency per entry. Entry from+4t+k goes to sum k, in order; sum 0
// starts from x[j], the others from 0; the result is (s0 + s1) + (s2 + s3). The order is fixed by the
// code, not by the machine's vector width. A row equal to j would have to read the running value, which
// split sums do not hold, so such a column is gathered again in order.
// Inlined: a call would cost as much as a short column.
[[gnu::always_inline]] inline double gather(const bl_index* Gi, const double* Gx, bl_index from, bl_index to,
                                            const double* x, bl_index j) {
    if (to - from < kSplitFrom) return gather_in_order(Gi, Gx, from, to, x, j);
    double s0 = x[j], s1 = 0, s2 = 0, s3 = 0;
    bool own_row = false;
    bl_index p = from;
    for (; p + 4 <= to; p += 4) {
        const bl_index i0 = Gi[p], i1 = Gi[p + 1], i2 = Gi[p + 2], i3 = Gi[p + 3];
        own_row |= (i0 == j) | (i1 == j) | (i2 == j) | (i3 == j);
        s0 = s0 - Gx[p] * x[i0];
        s1 = s1 - Gx[p + 1] * x[i1];
        s2 = s2 - Gx[p + 2] * x[i2];
        s3 = s3 - Gx[p + 3] * x[i3];
    }
    if (p < to) {
        own_row |= Gi[p] == j;
        s0 = s0 - Gx[p] * x[Gi[p]];
    }
    if (++p < to) {
        own_row |= Gi[p] == j;
        s1 = s1 - Gx[p] * x[Gi[p]];
    }
    if (++p < to) {
        own_row |= Gi[p] == j;
        s2 = s2 - Gx[p] * x[Gi[p]];
    }
    if (own_row) return gather_in_order(Gi, Gx, from, to, x, j);
    return (s0 + s1) + (s2 + s3);
}

// The backward solves walk the columns from last to first. Within a column the entries are read
// forward, so the stream as a whole runs backward in saw teeth that the hardware's stream prefetchers
// follow poorly. This requests the lines of the entries a fixed distance below the current column.
class BackwardPrefetch {
public:
    explicit BackwardPrefetch(bl_index end) : next_(end) {}
    void ahead_of(const bl_index* Gi, const double* Gx, bl_index p0) {
        const bl_index target = p0 - kDistance;
        while (next_ > target && next_ > 0) {
            next_ = next_ > kLine ? next_ - kLine : 0;
            __builtin_prefetch(Gx + next_);
            __builtin_prefetch(Gi + next_);
        }
    }

private:
    static constexpr bl_index kDistance = 2048;  // entries: well past one memory latency of reading
    static constexpr bl_index kLine = 8;         // the entries whose values fill one 64-byte line
    bl_index next_;
};

}  // namespace

extern "C" {

int bl_lower_solve(const bl_matrix* L, double* x) {
    if (!solvable(L, x)) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index n = L->cols;
    const bl_index* Lp = L->colptr;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index p0 = Lp[j], p1 = Lp[j + 1];
        x[j] = x[j] / first_or_zero(L->values, p0, p1);
        scatter_column(L->rowind, L->values, p0 + 1, p1, x, j);
    }
    return 1;
}

int bl_lower_transpose_solve(const bl_matrix* L, double* x) {
    if (!solvable(L, x)) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index* Lp = L->colptr;
    BackwardPrefetch prefetch(Lp[L->cols]);
    for (bl_index j = L->cols - 1; j >= 0; --j) {
        const bl_index p0 = Lp[j], p1 = Lp[j + 1];
        prefetch.ahead_of(L->rowind, L->values, p0);
        x[j] = gather(L->rowind, L->values, p0 + 1, p1, x, j);
        x[j] = x[j] / first_or_zero(L->values, p0, p1);
    }
    return 1;
}

int bl_upper_solve(const bl_matrix* U, double* x) {
    if (!solvable(U, x)) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index* Up = U->colptr;
    BackwardPrefetch prefetch(Up[U->cols]);
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index p0 = Up[j], p1 = Up[j + 1];
        prefetch.ahead_of(U->rowind, U->values, p0);
        x[j] = x[j] / last_or_zero(U->values, p0, p1);
        scatter_column(U->rowind, U->values, p0, p1 - 1, x, j);
    }
    return 1;
}

int bl_upper_transpose_solve(const bl_matrix* U, double* x) {
    if (!solvable(U, x)) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index n = U->cols;
    const bl_index* Up = U->colptr;
    for (bl_index j = 0; j < n; ++j) {
        const bl_index p0 = Up[j], p1 = Up[j + 1];
        x[j] = gather(U->rowind, U->values, p0, p1 - 1, x, j);
        x[j] = x[j] / last_or_zero(U->values, p0, p1);
    }
    return 1;
}

}  // extern "C"
