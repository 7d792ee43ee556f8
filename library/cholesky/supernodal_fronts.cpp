// Fronts of the supernodal factorization: assembly from A and the children's Schur complements,
// dense factorization, the columns of L, and the complement kept for the parent.
#include <cstring>

#include "cholesky/supernodal_fronts.h"
#include "dense/dense_kernels.h"

namespace {

// Fronts from this order on are shared out among the threads; smaller ones would cost more in
// starting threads than they save.
constexpr bl_index kSharedFront = 384;

struct Front {
    bl_index s, first, cols, below, order;
    const bl_index* rows_below;  // the rows under s's last column, increasing
};

Front front_of(const bl_front_shared& g, bl_index s) {
    const bl_index* Lp = g.L->colptr;
    const bl_index first = g.P->first[s], last = g.P->first[s + 1] - 1;
    const bl_index below = Lp[last + 1] - Lp[last] - 1;
    return {s, first, last + 1 - first, below, last + 1 - first + below, g.L->rowind + Lp[last] + 1};
}

// Runs part(j0, j1) over column slabs of the columns 0 .. count-1 of a front (see bl_run_column_slabs):
// on the team's threads when the front is large enough to share, else at once. Columns are
// independent, so the slabs change nothing but the speed.
template <class Part>
void by_columns(const bl_front_worker& w, const Front& f, bl_index count, bool lower, Part& part) {
    if (w.team.threads <= 1 || f.order < kSharedFront || count == 0) return part(0, count);
    auto slab = [&](int, bl_index j0, bl_index j1) { part(j0, j1); };
    bl_run_column_slabs(w.team.threads, count, lower, slab);
}

// Start of column jj of a packed lower triangle of order m.
size_t packed_start(bl_index jj, bl_index m) {
    return static_cast<size_t>(jj) * m - static_cast<size_t>(jj) * (jj - 1) / 2;
}

// Rows of the front: s's columns, then the rows below its last column.
void place_rows(const bl_front_worker& w, const Front& f) {
    for (bl_index j = 0; j < f.cols; ++j) w.position[f.first + j] = j;
    for (bl_index t = 0; t < f.below; ++t) w.position[f.rows_below[t]] = f.cols + t;
}

// The front's lower triangle from A's entries; a repeated position keeps the last one stored, as in
// the column method.
void assemble_matrix(const bl_front_shared& g, const bl_front_worker& w, const Front& f) {
    const bl_index* Tp = g.AT->colptr;
    const bl_index* Ti = g.AT->rowind;
    const double* Tx = g.AT->values;
    auto part = [&](bl_index j0, bl_index j1) {
        for (bl_index jj = j0; jj < j1; ++jj) {
            double* column = w.front + static_cast<size_t>(jj) * f.order;
            std::memset(column + jj, 0, (f.order - jj) * sizeof(double));
            if (jj >= f.cols) continue;
            const bl_index j = f.first + jj;
            for (bl_index p = Tp[j]; p < Tp[j + 1]; ++p)
                if (Ti[p] >= j) column[w.position[Ti[p]]] = Tx[p];
        }
    };
    by_columns(w, f, f.order, true, part);
}

// Adds the children's complements, in decreasing postorder; those on top of this worker's stack
// leave it.
void add_children(const bl_front_shared& g, bl_front_worker& w, const Front& f, bl_index& waiting,
                  size_t& top) {
    for (bl_index c = g.child_head[f.s]; c != -1; c = g.child_next[c]) {
        const Front child = front_of(g, c);
        const double* complement = g.complement[c];
        if (waiting > 0 && w.waiting[waiting - 1] == c) {
            --waiting;
            top = static_cast<size_t>(complement - w.stack);
        }
        auto part = [&](bl_index j0, bl_index j1) {
            for (bl_index jj = j0; jj < j1; ++jj) {
                const double* from = complement + packed_start(jj, child.below);
                double* column = w.front + static_cast<size_t>(w.position[child.rows_below[jj]]) * f.order;
                for (bl_index ii = jj; ii < child.below; ++ii)
                    column[w.position[child.rows_below[ii]]] += *from++;
            }
        };
        by_columns(w, f, child.below, true, part);
    }
}

// Factors s's columns and forms its Schur complement in the rest of the front. Shared out among
// threads or not, every element rounds the same.
bool factor_front(const bl_front_worker& w, const Front& f) {
    double* F = w.front;
    double* F21 = F + f.cols;
    double* F22 = F21 + static_cast<size_t>(f.cols) * f.order;
    if (w.team.threads > 1 && f.order >= kSharedFront) {
        if (!bl_team_cholesky(w.team, f.cols, F, f.order)) return false;
        bl_team_solve_transposed(w.team, f.below, f.cols, F, f.order, F21, f.order);
        bl_team_symmetric_update(w.team, f.below, f.cols, F21, f.order, F22, f.order);
        return true;
    }
    double* work = w.team.work;
    if (!bl_dense_cholesky(f.cols, F, f.order, work)) return false;
    bl_dense_triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed, bl_diagonal::stored,
                              f.below, f.cols, F, f.order, F21, f.order, work);
    bl_dense_symmetric_update(bl_op::plain, f.below, f.cols, F21, f.order, F22, f.order, work);
    return true;
}

// Copies s's columns into L, entry by entry of L's pattern: zeros a relaxed front holds stay out.
void extract_columns(const bl_front_shared& g, const bl_front_worker& w, const Front& f) {
    const bl_index* Lp = g.L->colptr;
    const bl_index* Li = g.L->rowind;
    double* Lx = g.L->values;
    auto part = [&](bl_index j0, bl_index j1) {
        for (bl_index jj = j0; jj < j1; ++jj) {
            const double* column = w.front + static_cast<size_t>(jj) * f.order;
            for (bl_index p = Lp[f.first + jj]; p < Lp[f.first + jj + 1]; ++p)
                Lx[p] = column[w.position[Li[p]]];
        }
    };
    by_columns(w, f, f.cols, false, part);
}

void push_complement(const bl_front_shared& g, bl_front_worker& w, const Front& f, bl_index& waiting,
                     size_t& top) {
    w.waiting[waiting++] = f.s;
    double* to = w.stack + top;
    g.complement[f.s] = to;
    auto part = [&](bl_index j0, bl_index j1) {
        for (bl_index jj = j0; jj < j1; ++jj) {
            const double* column = w.front + f.cols + static_cast<size_t>(f.cols + jj) * f.order;
            std::memcpy(to + packed_start(jj, f.below), column + jj, (f.below - jj) * sizeof(double));
        }
    };
    by_columns(w, f, f.below, true, part);
    top += packed_start(f.below, f.below);
}

double triangle(double m) { return m * (m + 1) / 2; }

// The front's share of the analysis' flop count: its columns' squared counts.
double front_flops(const bl_front_shared& g, const Front& f) {
    const bl_index* Lp = g.L->colptr;
    double flops = 0;
    for (bl_index j = f.first; j < f.first + f.cols; ++j) {
        const double count = Lp[j + 1] - Lp[j];
        flops += count * count;
    }
    return flops;
}

}  // namespace

bool bl_factor_fronts(const bl_front_shared& g, bl_front_worker& w) {
    bl_index waiting = 0;
    size_t top = 0;
    for (bl_index t = 0; t < w.length; ++t) {
        const Front f = front_of(g, w.list[t]);
        place_rows(w, f);
        assemble_matrix(g, w, f);
        add_children(g, w, f, waiting, top);
        if (!factor_front(w, f)) return false;
        extract_columns(g, w, f);
        if (g.P->parent[f.s] >= 0) push_complement(g, w, f, waiting, top);
        if (!g.progress->add(front_flops(g, f))) return false;
    }
    w.waiting_count = waiting;
    w.stack_top = top;
    return true;
}

bl_front_sizes bl_front_storage(const bl_supernodes* P, const bl_index* Lp, const bl_index* list,
                                bl_index length, const bl_index* owner, double* children) {
    bl_front_sizes z;
    for (bl_index t = 0; t < length; ++t) children[list[t]] = 0;
    double top = 0;
    for (bl_index t = 0; t < length; ++t) {
        const bl_index s = list[t];
        const bl_index last = P->first[s + 1] - 1;
        const double below = Lp[last + 1] - Lp[last] - 1;
        const double order = P->first[s + 1] - P->first[s] + below;
        if (order * order > z.front) {
            z.front = order * order;
            z.order = static_cast<bl_index>(order);
        }
        // The complements of s's children from this worker leave its stack as s is assembled, and
        // s's own goes on after; those of other workers' children stay on theirs.
        top -= children[s];
        const bl_index p = P->parent[s];
        if (p < 0) continue;
        top += triangle(below);
        if (owner[p] == owner[s]) children[p] += triangle(below);
        if (top > z.stack) z.stack = top;
    }
    return z;
}
