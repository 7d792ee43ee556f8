// Fronts of the supernodal factorization: assembly from A and the children's Schur complements,
// dense factorization, the columns of L, and the complement kept for the parent.
//
// A front is held in two parts, each a lower trapezoid in column slabs (see bl_slab_column): the panel
// of its supernode's columns, in the worker's front block, and the rest, which becomes the Schur
// complement, built straight on top of the worker's stack. Nothing above the front's diagonal is stored
// but the slabs' diagonal corners, and the complement is never copied out of a front.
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

size_t slab_count(bl_index columns) {
    return (static_cast<size_t>(columns) + bl_front_slab - 1) / bl_front_slab;
}

// Start of slab b of a trapezoid of m rows: every earlier slab is full width.
size_t slab_start(size_t b, bl_index m) {
    const size_t w = bl_front_slab;
    return w * (b * static_cast<size_t>(m) - w * b * (b > 0 ? b - 1 : 0) / 2);
}

// Slab b of a trapezoid of m rows and `columns` columns: its first column, width, and height (its
// leading dimension), and where its diagonal corner is stored.
struct Slab {
    bl_index first, width, height;
    double* corner;
};

Slab slab_of(double* base, size_t b, bl_index m, bl_index columns) {
    const bl_index first = static_cast<bl_index>(b * bl_front_slab);
    const bl_index width = columns - first < bl_front_slab ? columns - first : bl_front_slab;
    return {first, width, m - first, base + slab_start(b, m)};
}

// The front's lower triangle in front positions: diagonal(j)[i - j] is element (i, j), i >= j, in the
// panel for the supernode's columns and in the rest for the others.
struct FrontParts {
    double* panel;
    double* rest;
    bl_index order, cols;
    double* diagonal(bl_index j) const {
        if (j < cols) return panel + bl_slab_column(j, order);
        return rest + bl_slab_column(j - cols, order - cols);
    }
};

// Rows of the front: s's columns, then the rows below its last column.
void place_rows(const bl_front_worker& w, const Front& f) {
    for (bl_index j = 0; j < f.cols; ++j) w.position[f.first + j] = j;
    for (bl_index t = 0; t < f.below; ++t) w.position[f.rows_below[t]] = f.cols + t;
}

// The front's lower triangle from A's entries, which all fall in the panel; a repeated position keeps
// the last one stored, as in the column method.
void assemble_matrix(const bl_front_shared& g, const bl_front_worker& w, const Front& f,
                     const FrontParts& to) {
    const bl_index* Tp = g.AT->colptr;
    const bl_index* Ti = g.AT->rowind;
    const double* Tx = g.AT->values;
    auto part = [&](bl_index j0, bl_index j1) {
        for (bl_index jj = j0; jj < j1; ++jj) {
            double* column = to.diagonal(jj);
            std::memset(column, 0, (f.order - jj) * sizeof(double));
            if (jj >= f.cols) continue;
            const bl_index j = f.first + jj;
            for (bl_index p = Tp[j]; p < Tp[j + 1]; ++p)
                if (Ti[p] >= j) column[w.position[Ti[p]] - jj] = Tx[p];
        }
    };
    by_columns(w, f, f.order, true, part);
}

// Adds the children's complements, in decreasing postorder; those on top of this worker's stack
// leave it, though their storage is overwritten only once the front is assembled.
void add_children(const bl_front_shared& g, bl_front_worker& w, const Front& f, const FrontParts& to,
                  bl_index& waiting, size_t& top) {
    for (bl_index c = g.child_head[f.s]; c != -1; c = g.child_next[c]) {
        const Front child = front_of(g, c);
        const double* complement = g.complement[c];
        if (waiting > 0 && w.waiting[waiting - 1] == c) {
            --waiting;
            top = static_cast<size_t>(complement - w.stack);
        }
        const bool from_another = g.owner[c] != g.owner[f.s];
        auto part = [&](bl_index j0, bl_index j1) {
            for (bl_index jj = j0; jj < j1; ++jj) {
                const double* from = complement + bl_slab_column(jj, child.below);
                const bl_index j = w.position[child.rows_below[jj]];
                double* column = to.diagonal(j);
                for (bl_index ii = jj; ii < child.below; ++ii)
                    column[w.position[child.rows_below[ii]] - j] += *from++;
            }
        };
        by_columns(w, f, child.below, true, part);
        // Another worker's subtrees are all done before its complements are taken, one by one.
        if (from_another) {
            bl_front_worker& other = g.workers[g.owner[c]];
            if (--other.waiting_count == 0) other.stack = static_cast<double*>(bl_mem_release(other.stack));
        }
    }
}

// Runs task(t, within) for t = 0 .. count-1: on the team's threads when shared, each thread taking the
// next slab left, tallest first, so that the falling heights and an uneven load on the cores even out;
// else one after another. Each task's results round the same on any thread; `within` picks the
// thread's scratch.
template <class Task>
void over_slabs(const bl_front_worker& w, bool shared, size_t count, Task& task) {
    const int threads = shared ? w.team.threads : 1;
    if (threads <= 1) {
        for (size_t t = 0; t < count; ++t) task(t, 0);
        return;
    }
    auto run = [&](int t, int within) { task(static_cast<size_t>(t), within); };
    bl_run_claimed_tasks(threads, static_cast<int>(count), run);
}

// Subtracts from the target slab C (columns c0 .. of a block whose rows start at row c0) the
// product of rows c0 .. of the factored block column B (leading dimension ldb, k columns) with
// rows c0 .. c0+width-1 of itself: the diagonal corner, then the rectangle under it.
void update_slab(const Slab& C, const double* B, bl_index ldb, bl_index k, double* work) {
    bl_dense_symmetric_update(bl_op::plain, C.width, k, B, ldb, C.corner, C.height, work);
    bl_dense_product(bl_op::plain, bl_op::transposed, C.height - C.width, C.width, k, B + C.width, ldb, B,
                     ldb, C.corner + C.width, C.height, work);
}

// Factors s's columns, slab by slab of the panel, and forms its Schur complement in the rest: each
// slab's corner is factored, the rows under it solved, and every later slab of the panel and of the
// rest updated by it. Shared out among threads or not, every element rounds the same.
bool factor_front(const bl_front_worker& w, const Front& f, double* rest) {
    const bool shared = w.team.threads > 1 && f.order >= kSharedFront;
    const size_t panel_slabs = slab_count(f.cols), rest_slabs = slab_count(f.below);
    for (size_t b = 0; b < panel_slabs; ++b) {
        const Slab D = slab_of(w.front, b, f.order, f.cols);
        if (!bl_dense_cholesky(D.width, D.corner, D.height, w.team.work)) return false;
        const bl_index under = D.height - D.width;
        double* B = D.corner + D.width;  // rows first+width .. of the slab's columns
        if (shared) bl_team_solve_transposed(w.team, under, D.width, D.corner, D.height, B, D.height);
        else
            bl_dense_triangular_solve(bl_side::right, bl_triangle::lower, bl_op::transposed,
                                      bl_diagonal::stored, under, D.width, D.corner, D.height, B, D.height,
                                      w.team.work);
        const size_t later = panel_slabs - b - 1;
        auto update = [&](size_t t, int within) {
            double* work = w.team.work + static_cast<size_t>(within) * w.team.stride;
            // A later slab's rows start at its first column, which is row (its first - D.first) of D.
            const Slab C = t < later ? slab_of(w.front, b + 1 + t, f.order, f.cols)
                                     : slab_of(rest, t - later, f.below, f.below);
            const bl_index row = t < later ? C.first : f.cols + C.first;
            update_slab(C, D.corner + (row - D.first), D.height, D.width, work);
        };
        over_slabs(w, shared, later + rest_slabs, update);
    }
    return true;
}

// Copies s's columns into L, entry by entry of L's pattern: zeros a relaxed front holds stay out.
void extract_columns(const bl_front_shared& g, const bl_front_worker& w, const Front& f) {
    const bl_index* Lp = g.L->colptr;
    const bl_index* Li = g.L->rowind;
    double* Lx = g.L->values;
    auto part = [&](bl_index j0, bl_index j1) {
        for (bl_index jj = j0; jj < j1; ++jj) {
            const double* column = w.front + bl_slab_column(jj, f.order);
            for (bl_index p = Lp[f.first + jj]; p < Lp[f.first + jj + 1]; ++p)
                Lx[p] = column[w.position[Li[p]] - jj];
        }
    };
    by_columns(w, f, f.cols, false, part);
}

// The rest of the front, built above the children's complements, moves down over them once they are
// added, and stays there as s's complement.
double* settle_rest(bl_front_worker& w, const Front& f, double* rest, size_t top) {
    double* to = w.stack + top;
    if (to != rest) std::memmove(to, rest, bl_slab_size(f.below, f.below) * sizeof(double));
    return to;
}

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

size_t bl_slab_column(bl_index j, bl_index m) {
    const size_t b = static_cast<size_t>(j) / bl_front_slab;
    const size_t within = static_cast<size_t>(j) - b * bl_front_slab;
    const size_t height = static_cast<size_t>(m) - b * bl_front_slab;
    return slab_start(b, m) + within * height + within;
}

size_t bl_slab_size(bl_index m, bl_index columns) {
    if (columns <= 0) return 0;
    const size_t last = slab_count(columns) - 1;
    const size_t first = last * bl_front_slab;
    return slab_start(last, m) + (static_cast<size_t>(m) - first) * (static_cast<size_t>(columns) - first);
}

bool bl_factor_fronts(const bl_front_shared& g, bl_front_worker& w) {
    bl_index waiting = 0;
    size_t top = 0;
    for (bl_index t = 0; t < w.length; ++t) {
        const Front f = front_of(g, w.list[t]);
        place_rows(w, f);
        double* rest = w.stack + top;
        const FrontParts to{w.front, rest, f.order, f.cols};
        assemble_matrix(g, w, f, to);
        add_children(g, w, f, to, waiting, top);
        rest = settle_rest(w, f, rest, top);
        // The last root takes nothing from the stack once assembled: its storage goes before the
        // largest of the dense factorizations, which a root's usually is.
        if (t == w.length - 1 && top == 0 && g.P->parent[f.s] < 0)
            w.stack = static_cast<double*>(bl_mem_release(w.stack));
        if (!factor_front(w, f, rest)) return false;
        extract_columns(g, w, f);
        if (g.P->parent[f.s] >= 0) {
            w.waiting[waiting++] = f.s;
            g.complement[f.s] = rest;
            top += bl_slab_size(f.below, f.below);
        }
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
        const bl_index below = Lp[last + 1] - Lp[last] - 1;
        const double cols = P->first[s + 1] - P->first[s];
        const double order = cols + below;
        const double panel =
            static_cast<double>(bl_slab_size(static_cast<bl_index>(order), static_cast<bl_index>(cols)));
        if (panel > z.front) z.front = panel;
        if (order > z.order) z.order = static_cast<bl_index>(order);
        // The rest of s's front is built above its children's complements from this worker, then moves
        // down over them and stays as s's complement; other workers' children stay on their stacks.
        const double rest = static_cast<double>(bl_slab_size(below, below));
        if (top + rest > z.stack) z.stack = top + rest;
        top -= children[s];
        const bl_index p = P->parent[s];
        if (p < 0) continue;
        top += rest;
        if (owner[p] == owner[s]) children[p] += rest;
    }
    return z;
}
