// Threshold pivoting within one dense front: blocks of fully summed columns whose pivots update the
// rest of the front by one product each; within a block, panels brought up to date from the block's
// earlier columns, and each column of a panel tried in turn and moved behind the others when no fully
// summed row may be its pivot.
#include <cmath>
#include <cstring>
#include <utility>

#include "dense/dense_kernels.h"
#include "lu/lu_fronts.h"
#include "threads/threads.h"

namespace {

// Columns whose pivots update the rest of the front together: a product of this depth runs near the
// kernels' peak, where one of a panel's depth is bound by memory traffic.
constexpr bl_index kBlock = 128;
// Products and solves of at least this many multiply-adds are shared out among the team's threads;
// smaller ones cost more in handing out than they save.
constexpr double kSharedWork = 4e6;
constexpr int kSlabsPerThread = 2;

bool shared(const bl_dense_team& team, double work) { return team.threads > 1 && work >= kSharedWork; }

// Runs slab(c0, c1, work) on the team's threads for slabs c0..c1-1 of 0..count-1 (columns or rows),
// each slab with the work space of the thread slot it falls to.
template <class Slab>
void by_slabs(const bl_dense_team& team, bl_index count, const Slab& slab) {
    const int slabs = team.threads * kSlabsPerThread;
    auto task = [&](int s) {
        const bl_index c0 = static_cast<bl_index>(static_cast<double>(count) * s / slabs);
        const bl_index c1 = static_cast<bl_index>(static_cast<double>(count) * (s + 1) / slabs);
        if (c1 <= c0) return;
        slab(c0, c1, team.work + static_cast<size_t>(s % team.threads) * team.stride);
    };
    bl_run_tasks(team.threads, slabs, task);
}

// saved: one column of m doubles for each column of the panel being tried, as the block found it
// (rows from the block's first on), to be put back when the column passes to the parent.
struct Front {
    double* F;
    bl_index m, nfs;
    bl_index* rows;
    bl_index* cols;
    bl_index* row_position;
    double* saved;
    const bl_dense_team& team;
    double* at(bl_index i, bl_index j) const { return F + i + static_cast<size_t>(j) * m; }
    double* kept(bl_index slot) const { return saved + static_cast<size_t>(slot) * m; }
};

// The position of the pivot row for column j, or -1 when no candidate may be its pivot. The
// candidates are the fully summed rows not yet pivots, j .. nfs-1; each is tested against the
// largest magnitude of the whole active column, rows j .. m-1. The column's own diagonal (the row of
// the same variable) is taken when it is a candidate, nonzero and at least tol times that largest;
// otherwise the largest candidate, when it is nonzero and at least tol times the largest. The strict
// comparisons keep the first of equal magnitudes and never count a NaN.
bl_index choose_pivot(const Front& f, bl_index j, double tol) {
    const double* column = f.at(0, j);
    double best = 0;
    bl_index at = -1;
    for (bl_index r = j; r < f.nfs; ++r) {
        const double t = std::fabs(column[r]);
        if (best < t) {
            best = t;
            at = r;
        }
    }
    if (at < 0) return -1;
    double largest = best;
    for (bl_index r = f.nfs; r < f.m; ++r) {
        const double t = std::fabs(column[r]);
        if (largest < t) largest = t;
    }
    const bl_index d = f.row_position[f.cols[j]];
    if (d >= j && d < f.nfs && f.rows[d] == f.cols[j] && column[d] != 0 &&
        std::fabs(column[d]) >= tol * largest)
        return d;
    return best >= tol * largest ? at : -1;
}

// Rows a and b exchanged in the front and in the kept columns of slots s0 .. s1-1.
void swap_rows(const Front& f, bl_index a, bl_index b, bl_index s0, bl_index s1) {
    if (a == b) return;
    for (bl_index c = 0; c < f.m; ++c) std::swap(*f.at(a, c), *f.at(b, c));
    for (bl_index s = s0; s < s1; ++s) std::swap(f.kept(s)[a], f.kept(s)[b]);
    std::swap(f.rows[a], f.rows[b]);
    f.row_position[f.rows[a]] = a;
    f.row_position[f.rows[b]] = b;
}

void swap_columns(const Front& f, bl_index a, bl_index b) {
    if (a == b) return;
    double* x = f.at(0, a);
    double* y = f.at(0, b);
    for (bl_index r = 0; r < f.m; ++r) std::swap(x[r], y[r]);
    std::swap(f.cols[a], f.cols[b]);
}

// Column j takes the updates of the panel's earlier columns j0 .. j-1, in that order.
void update_from_panel(const Front& f, bl_index j0, bl_index j) {
    double* __restrict column = f.at(0, j);
    for (bl_index t = j0; t < j; ++t) {
        const double u = column[t];
        if (u == 0) continue;
        // Columns t and j of one front never overlap, which lets the loop run on whole vectors.
        const double* __restrict l = f.at(0, t);
        for (bl_index r = t + 1; r < f.m; ++r) column[r] = column[r] - l[r] * u;
    }
}

// C (rows-by-cols) -= A * B with A rows-by-k and B k-by-cols, all inside the front; shared out when
// large, by slabs of columns or, for a few columns, of rows. A slab is computed as the whole product
// computes it.
enum class Slabs { of_columns, of_rows };

void product(const Front& f, Slabs slabs, bl_index rows, bl_index cols, bl_index k, const double* A,
             const double* B, double* C) {
    if (rows <= 0 || cols <= 0 || k <= 0) return;
    const bl_dense_team& team = f.team;
    if (!shared(team, static_cast<double>(rows) * cols * k)) {
        bl_dense_product(bl_op::plain, bl_op::plain, rows, cols, k, A, f.m, B, f.m, C, f.m, team.work);
        return;
    }
    if (slabs == Slabs::of_rows) {
        by_slabs(team, rows, [&](bl_index r0, bl_index r1, double* work) {
            bl_dense_product(bl_op::plain, bl_op::plain, r1 - r0, cols, k, A + r0, f.m, B, f.m, C + r0, f.m,
                             work);
        });
        return;
    }
    by_slabs(team, cols, [&](bl_index c0, bl_index c1, double* work) {
        const size_t shift = static_cast<size_t>(c0) * f.m;
        bl_dense_product(bl_op::plain, bl_op::plain, rows, c1 - c0, k, A, f.m, B + shift, f.m, C + shift, f.m,
                         work);
    });
}

// Columns c0 .. c1-1 take the updates of the block's pivots b0 .. j0-1: their rows of U there, then
// the rest from j0 down. A column gets the same bits whether brought up to date alone or with others.
void catch_up(const Front& f, bl_index b0, bl_index j0, bl_index c0, bl_index c1) {
    const bl_index k = j0 - b0, cols = c1 - c0;
    if (k <= 0 || cols <= 0) return;
    bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k, cols,
                              f.at(b0, b0), f.m, f.at(b0, c0), f.m, f.team.work);
    product(f, Slabs::of_rows, f.m - j0, cols, k, f.at(j0, b0), f.at(b0, c0), f.at(j0, c0));
}

// Column c, rows b0 on, into slot s (or back from it).
void keep(const Front& f, bl_index b0, bl_index c, bl_index s) {
    std::memcpy(f.kept(s) + b0, f.at(b0, c), static_cast<size_t>(f.m - b0) * sizeof(double));
}
void put_back(const Front& f, bl_index b0, bl_index c, bl_index s) {
    std::memcpy(f.at(b0, c), f.kept(s) + b0, static_cast<size_t>(f.m - b0) * sizeof(double));
}

// The rows of the block's U right of it: X solving L11 X = B, L11 unit lower; by slabs of columns.
void block_rows(const Front& f, bl_index j0, bl_index j1) {
    const bl_index k = j1 - j0, cols = f.m - j1;
    if (k <= 0 || cols <= 0) return;
    const double* L11 = f.at(j0, j0);
    double* B = f.at(j0, j1);
    const bl_dense_team& team = f.team;
    if (!shared(team, 0.5 * k * k * cols)) {
        bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k, cols,
                                  L11, f.m, B, f.m, team.work);
        return;
    }
    by_slabs(team, cols, [&](bl_index c0, bl_index c1, double* work) {
        bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k,
                                  c1 - c0, L11, f.m, B + static_cast<size_t>(c0) * f.m, f.m, work);
    });
}

}  // namespace

bl_index bl_lu_front_pivots(double* F, bl_index m, bl_index nfs, double tol, bl_index* rows, bl_index* cols,
                            bl_index* row_position, double* saved, const bl_dense_team& team) {
    const Front f{F, m, nfs, rows, cols, row_position, saved, team};
    bl_index j = 0, end = nfs;  // columns end .. nfs-1 are delayed
    while (j < end) {
        // Columns b1 on, and those of the block not yet in a panel, are as the block found them.
        const bl_index b0 = j;
        bl_index b1 = b0 + kBlock < end ? b0 + kBlock : end;
        while (j < b1) {
            const bl_index j0 = j;
            bl_index j1 = j0 + bl_lu_panel < b1 ? j0 + bl_lu_panel : b1;
            for (bl_index c = j0; c < j1; ++c) keep(f, b0, c, c - j0);
            catch_up(f, b0, j0, j0, j1);
            while (j < j1) {
                update_from_panel(f, j0, j);
                const bl_index p = choose_pivot(f, j, tol);
                if (p < 0) {
                    // Back as the block found it, behind the columns still to be tried. The column
                    // taking its place brings its copy as the block found it and, from outside the
                    // panel, comes up to date as the panel's others did.
                    put_back(f, b0, j, j - j0);
                    const bl_index e = --end;
                    swap_columns(f, j, e);
                    if (e < j1) {
                        std::memcpy(f.kept(j - j0) + b0, f.kept(e - j0) + b0,
                                    static_cast<size_t>(m - b0) * sizeof(double));
                    } else {
                        keep(f, b0, j, j - j0);
                        catch_up(f, b0, j0, j, j + 1);
                    }
                    if (b1 > end) b1 = end;
                    if (j1 > end) j1 = end;
                    continue;
                }
                swap_rows(f, p, j, j + 1 - j0, j1 - j0);
                double* column = f.at(0, j);
                const double pivot = column[j];
                for (bl_index r = j + 1; r < m; ++r) column[r] = column[r] / pivot;
                ++j;
            }
        }
        const bl_index k = b1 - b0;
        if (k == 0) continue;
        block_rows(f, b0, b1);
        // The fully summed columns right of the block, every row below it; then the fully summed rows
        // of the other columns. The rest waits for one product at the end.
        product(f, Slabs::of_columns, m - b1, nfs - b1, k, f.at(b1, b0), f.at(b0, b1), f.at(b1, b1));
        product(f, Slabs::of_columns, nfs - b1, m - nfs, k, f.at(b1, b0), f.at(b0, nfs), f.at(b1, nfs));
    }
    product(f, Slabs::of_columns, m - nfs, m - nfs, end, f.at(nfs, 0), f.at(0, nfs), f.at(nfs, nfs));
    return end;
}
