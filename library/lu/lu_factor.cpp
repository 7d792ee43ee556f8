// Left-looking sparse LU factorization with threshold partial pivoting that prefers the diagonal; the
// updates from supernodes of L run as dense loops.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/progress.h"
#include "core/status.h"
#include "graph/depth_first.h"
#include "lu/lu_arguments.h"
#include "lu/lu_supernodes.h"

namespace {

// An analysis states its capacities as doubles; one beyond what a full triangle of order n holds (or
// a NaN) must not be taken as it stands: memory is no longer bounded by 32-bit byte counts, so an
// absurd guess would be served. Out-of-range values become the nearest capacity; the factorization
// grows from there, or fails to allocate.
bl_index starting_capacity(double estimate, bl_index n) {
    if (!(estimate > 0)) return 0;
    const double full = std::min(static_cast<double>(n) * (n + 1) / 2, static_cast<double>(BL_INDEX_MAX));
    return static_cast<bl_index>(std::min(estimate, full));
}

// Makes room for one more whole column (n entries) after nz entries, growing to twice the capacity
// plus n. A growth that would leave the index range is a failure.
bool room_for_column(bl_matrix* F, bl_index nz, bl_index n) {
    if (static_cast<int64_t>(nz) + n <= F->nzmax) return true;
    const int64_t grown = 2 * static_cast<int64_t>(F->nzmax) + n;
    if (grown > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, false);
    return bl_matrix_resize(F, static_cast<bl_index>(grown)) == 1;
}

struct LeftLooking {
    const bl_matrix* A;
    const bl_index* q;  // column order, null for the natural one
    double tol;
    bl_matrix* L;
    bl_matrix* U;
    bl_index* pinv;  // pivot step of each row of A, -1 while it has not been a pivot
    bl_index* xi;    // pattern and stacks of the sparse solve
    double* x;       // dense accumulator, zero outside the current column
    bl_index lnz;
    bl_index unz;
    LuSupernodes supernodes;
};

// Visited rows are marked in L's column pointers, as the sparse solve does.
using bl_detail::flip;
using bl_detail::unflipped;
using bl_detail::is_marked;
using bl_detail::Successors;

// The graph of the sparse solve through the columns of L computed so far, with shortcuts that leave
// the search's output as it is. When the next column covers a node's column, every other row of the
// node's column lies in the next column, so once the next column's pivot row is finished the node is
// finished too: whether that row was finished before the node was reached, or the node's own scan
// descends into it. A column entered that way scans only its fresh rows.
struct LuSearchGraph {
    static constexpr bool one_successor = false;
    bl_index* Lp;
    const bl_index* Li;
    const bl_index* pinv;
    const LuSupernodes& s;
    bl_index* along;  // per level: the node was entered from the column before its own, which covers it
    bl_index* pstack;

    bool marked(bl_index i) const { return is_marked(Lp, i); }
    void mark(bl_index i) { Lp[i] = flip(Lp[i]); }
    Successors successors(bl_index j, bl_index level) const {
        const bl_index J = pinv[j];
        if (J < 0) return {Li, 0, J};
        if (along[level] && s.fresh_start[J] >= 0)
            return {s.fresh_rows, s.fresh_start[J] + s.fresh_count[J], J};
        return {Li, unflipped(Lp[J + 1]), J};
    }
    // A finished pivot row of the next column has marked all of it (nothing finished can lead back to
    // an earlier column), so a covered column has nothing left to visit.
    bl_index entered(bl_index j, bl_index level) const {
        const bl_index J = pinv[j];
        if (J < 0) return 0;
        if (s.covers[J] && marked(s.next_pivot[J])) return successors(j, level).end;
        return along[level] && s.fresh_start[J] >= 0 ? s.fresh_start[J] : unflipped(Lp[J]);
    }
    bl_index skip(const Successors& c, bl_index p) const {
        return bl_detail::skip_marked_eights(Lp, c.rows, p, c.end);
    }
    bl_index descend(const Successors& c, bl_index p, bl_index i, bl_index level) const {
        const bl_index J = c.column;
        const bool to_next = s.covers[J] && pinv[i] == J + 1;
        along[level] = to_next;
        return to_next ? c.end : p;
    }
    bl_index* positions() const { return pstack; }
};

// The depth-first search of the sparse solve from row j.
bl_index reach(LeftLooking& f, bl_index j, bl_index top) {
    LuSearchGraph graph{f.L->colptr,     f.L->rowind, f.pinv, f.supernodes, f.supernodes.entered_along,
                        f.xi + f.A->cols};
    graph.along[0] = 0;
    return bl_detail::depth_first(graph, j, top, f.xi);
}

// The sparse solve L*x = A(:,col) over the rows already pivotal: the pattern in topological order in
// xi[top .. n-1], then the updates, node by node, where a run of consecutive columns of one block
// updates as one dense step. L's diagonal is 1, so the division by it is left out.
bl_index solve_column(LeftLooking& f, bl_index col) {
    const bl_index n = f.A->cols;
    const bl_index* Ap = f.A->colptr;
    const bl_index* Ai = f.A->rowind;
    const double* Ax = f.A->values;
    bl_index* Lp = f.L->colptr;
    bl_index top = n;
    for (bl_index p = Ap[col]; p < Ap[col + 1]; ++p)
        if (Lp[Ai[p]] >= 0) top = reach(f, Ai[p], top);
    for (bl_index p = top; p < n; ++p) Lp[f.xi[p]] = flip(Lp[f.xi[p]]);

    double* x = f.x;
    for (bl_index p = top; p < n; ++p) x[f.xi[p]] = 0;
    // An assignment, not a sum: of two entries in the same row the later one wins.
    for (bl_index p = Ap[col]; p < Ap[col + 1]; ++p) x[Ai[p]] = Ax[p];

    const LuSupernodes& s = f.supernodes;
    const bl_index* Li = f.L->rowind;
    const double* Lx = f.L->values;
    for (bl_index px = top; px < n; ++px) {
        const bl_index j = f.xi[px];
        const bl_index J = f.pinv[j];
        if (J < 0) continue;
        const bl_index J0 = s.first[J];
        bl_index m = 1;
        while (J + m < J0 + s.width[J0] && px + m < n && f.pinv[f.xi[px + m]] == J + m) ++m;
        if (m > 1) {
            bl_lu_supernode_update(s, J, m, j, x);
            px += m - 1;
            continue;
        }
        const double xj = x[j];
        for (bl_index p = Lp[J] + 1; p < Lp[J + 1]; ++p) x[Li[p]] = x[Li[p]] - Lx[p] * xj;
    }
    return top;
}

// Column k of L and U. False when the column has no usable pivot or the factors cannot grow.
bool factor_column(LeftLooking& f, bl_index k) {
    const bl_index n = f.A->cols;
    f.L->colptr[k] = f.lnz;
    f.U->colptr[k] = f.unz;
    if (!room_for_column(f.L, f.lnz, n) || !room_for_column(f.U, f.unz, n)) return false;
    // Growth may have moved the arrays.
    bl_index* Li = f.L->rowind;
    double* Lx = f.L->values;
    bl_index* Ui = f.U->rowind;
    double* Ux = f.U->values;

    const bl_index col = f.q ? f.q[k] : k;
    const bl_index top = solve_column(f, col);

    // Rows already pivotal give U; the others are candidates. The strict test keeps the first of
    // equal magnitudes and never picks a NaN.
    bl_index ipiv = -1;
    double a = -1;
    bool not_finite = false;
    for (bl_index p = top; p < n; ++p) {
        const bl_index i = f.xi[p];
        if (f.pinv[i] < 0) {
            const double t = std::fabs(f.x[i]);
            not_finite = not_finite || !std::isfinite(t);
            if (a < t) {
                a = t;
                ipiv = i;
            }
        } else {
            Ui[f.unz] = f.pinv[i];
            Ux[f.unz++] = f.x[i];
        }
    }
    // A column whose candidates are all zero or NaN has no pivot; a NaN among them is the cause to tell.
    if (ipiv == -1 || a <= 0) return bl_fail(not_finite ? BL_STATUS_NOT_FINITE : BL_STATUS_SINGULAR, false);
    // A zero diagonal passes the test when tol is 0 (0 >= 0), but is never a pivot.
    if (f.pinv[col] < 0 && f.x[col] != 0 && std::fabs(f.x[col]) >= a * f.tol) ipiv = col;

    const double pivot = f.x[ipiv];
    Ui[f.unz] = k;
    Ux[f.unz++] = pivot;
    f.pinv[ipiv] = k;
    const bl_index start = f.lnz;
    Li[f.lnz] = ipiv;
    Lx[f.lnz++] = 1;
    for (bl_index p = top; p < n; ++p) {
        const bl_index i = f.xi[p];
        if (f.pinv[i] < 0) {
            Li[f.lnz] = i;
            Lx[f.lnz++] = f.x[i] / pivot;
        }
        f.x[i] = 0;
    }
    const bl_index prev = k > 0 ? f.L->colptr[k - 1] : start;
    bl_lu_supernodes_add_column(f.supernodes, k, Li + start, Lx + start, f.lnz - start, Li + prev, Lx + prev,
                                start - prev);
    return true;
}

// L was built with the row numbers of A, which the sparse solve needs; its final rows are pivot steps.
void finish_factors(LeftLooking& f) {
    const bl_index n = f.A->cols;
    f.L->colptr[n] = f.lnz;
    f.U->colptr[n] = f.unz;
    for (bl_index p = 0; p < f.lnz; ++p) f.L->rowind[p] = f.pinv[f.L->rowind[p]];
    // A failed trim leaves a larger capacity, which is still a valid matrix.
    bl_matrix_resize(f.L, 0);
    bl_matrix_resize(f.U, 0);
}

}  // namespace

extern "C" {

bl_factors* bl_lu_factor(const bl_matrix* A, const bl_analysis* S, double tol) {
    if (!bl_lu_arguments_fit(A, S)) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    if (n > BL_INDEX_MAX / 2)
        return bl_fail(BL_STATUS_TOO_LARGE, nullptr);  // the 2n workspace of the sparse solve
    double* x = bl_array<double>(n);
    bl_index* xi = bl_array<bl_index>(2 * n);
    bl_factors* N = bl_zero_array<bl_factors>(1);
    if (!x || !xi || !N) return bl_finish_factors(N, nullptr, x, xi, 0);

    N->lower = bl_matrix_new(n, n, starting_capacity(S->nnz_l, n), 1, 0);
    N->upper = bl_matrix_new(n, n, starting_capacity(S->nnz_u, n), 1, 0);
    N->pivot_inv = bl_array<bl_index>(n);
    if (!N->lower || !N->upper || !N->pivot_inv) return bl_finish_factors(N, nullptr, x, xi, 0);
    N->kind = BL_KIND_LU;

    LeftLooking f{A, S->col_order, tol, N->lower, N->upper, N->pivot_inv, xi, x, 0, 0, LuSupernodes()};
    if (!bl_lu_supernodes_init(f.supernodes, n)) return bl_finish_factors(N, nullptr, x, xi, 0);
    for (bl_index i = 0; i < n; ++i) {
        x[i] = 0;
        f.pinv[i] = -1;
    }
    // The sparse solve marks rows by flipping L's column pointers, also of columns not made yet,
    // so all of them must start non-negative.
    for (bl_index j = 0; j <= n; ++j) f.L->colptr[j] = 0;
    bool ok = true;
    bl_progress_meter progress(n);
    for (bl_index k = 0; k < n && ok; ++k) ok = factor_column(f, k) && progress.add(1);
    progress.interrupted();
    bl_lu_supernodes_release(f.supernodes);
    if (ok) finish_factors(f);
    return bl_finish_factors(N, nullptr, x, xi, ok);
}

}  // extern "C"
