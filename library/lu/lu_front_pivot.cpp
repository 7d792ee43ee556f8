// Threshold pivoting within one dense front: blocks of fully summed columns whose pivots update the
// rest of the front by one product each; within a block, panels brought up to date from the block's
// earlier columns, and each column of a panel tried in turn and moved behind the others when no fully
// summed row may be its pivot. On a team, one thread pivots the next block while the others finish
// the update of the rest.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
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
    bl_dense_team team;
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

// Rows a and b exchanged in columns c0 .. c1-1 of the front and in the kept columns of slots s0 .. s1-1.
void swap_rows(const Front& f, bl_index a, bl_index b, bl_index s0, bl_index s1, bl_index c0, bl_index c1) {
    if (a == b) return;
    for (bl_index c = c0; c < c1; ++c) std::swap(*f.at(a, c), *f.at(b, c));
    for (bl_index s = s0; s < s1; ++s) std::swap(f.kept(s)[a], f.kept(s)[b]);
    std::swap(f.rows[a], f.rows[b]);
    f.row_position[f.rows[a]] = a;
    f.row_position[f.rows[b]] = b;
}

// Row exchanges of one block's pivots, in the order taken, for the columns that were busy meanwhile.
struct Exchanges {
    bl_index count = 0;
    bl_index a[kBlock], b[kBlock];
};

// Columns c0 .. c1-1 take the exchanges, each column all of them in turn while it is in cache.
void exchange_rows(const Front& f, const Exchanges& x, bl_index c0, bl_index c1) {
    for (bl_index c = c0; c < c1; ++c) {
        double* column = f.at(0, c);
        for (bl_index t = 0; t < x.count; ++t) std::swap(column[x.a[t]], column[x.b[t]]);
    }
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

// The rows of the block j0 .. j1-1 of U in columns c0 .. c1-1: X solving L11 X = B, L11 unit lower;
// by slabs of columns.
void block_rows(const Front& f, bl_index j0, bl_index j1, bl_index c0, bl_index c1) {
    const bl_index k = j1 - j0, cols = c1 - c0;
    if (k <= 0 || cols <= 0) return;
    const double* L11 = f.at(j0, j0);
    double* B = f.at(j0, c0);
    const bl_dense_team& team = f.team;
    if (!shared(team, 0.5 * k * k * cols)) {
        bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k, cols,
                                  L11, f.m, B, f.m, team.work);
        return;
    }
    by_slabs(team, cols, [&](bl_index s0, bl_index s1, double* work) {
        bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k,
                                  s1 - s0, L11, f.m, B + static_cast<size_t>(s0) * f.m, f.m, work);
    });
}

// The pivots of one block, columns b0 .. b1-1 (b1 falls as columns are delayed), tried panel by panel:
// panel j0 .. j1-1 holds column j, the next to try. pending: column j found no pivot and is back as
// the block found it, still to trade places with the last column not yet delayed.
struct Block {
    bl_index b0, b1, j0, j1, j;
    bool pending;
};

Block block_from(bl_index b0, bl_index end) {
    return Block{b0, b0 + kBlock < end ? b0 + kBlock : end, b0, b0, b0, false};
}

// Columns limit .. m-1 are being brought up to date by other threads meanwhile when limit < m: the
// block then touches columns b0 .. limit-1 only, records its row exchanges for the others in
// `deferred`, and stops (false) where a delayed column would trade places with one at or after limit.
// Called again with limit m once the others are done and have the exchanges, it goes on from there.
bool pivot_block(const Front& f, Block& k, bl_index& end, double tol, bl_index limit, Exchanges& deferred) {
    const bool alone = limit == f.m;
    const bl_index c0 = alone ? 0 : k.b0;
    while (k.j < k.b1 || k.pending) {
        if (!k.pending) {
            if (k.j == k.j1) {
                k.j0 = k.j;
                k.j1 = k.j0 + bl_lu_panel < k.b1 ? k.j0 + bl_lu_panel : k.b1;
                for (bl_index c = k.j0; c < k.j1; ++c) keep(f, k.b0, c, c - k.j0);
                catch_up(f, k.b0, k.j0, k.j0, k.j1);
            }
            update_from_panel(f, k.j0, k.j);
            const bl_index p = choose_pivot(f, k.j, tol);
            if (p >= 0) {
                swap_rows(f, p, k.j, k.j + 1 - k.j0, k.j1 - k.j0, c0, limit);
                if (!alone && p != k.j) {
                    deferred.a[deferred.count] = p;
                    deferred.b[deferred.count++] = k.j;
                }
                double* column = f.at(0, k.j);
                const double pivot = column[k.j];
                for (bl_index r = k.j + 1; r < f.m; ++r) column[r] = column[r] / pivot;
                ++k.j;
                continue;
            }
            put_back(f, k.b0, k.j, k.j - k.j0);
            k.pending = true;
        }
        // Behind the columns still to be tried. The column taking its place brings its copy as the
        // block found it and, from outside the panel, comes up to date as the panel's others did.
        if (end - 1 >= limit) return false;
        k.pending = false;
        const bl_index e = --end;
        swap_columns(f, k.j, e);
        if (e < k.j1) {
            std::memcpy(f.kept(k.j - k.j0) + k.b0, f.kept(e - k.j0) + k.b0,
                        static_cast<size_t>(f.m - k.b0) * sizeof(double));
        } else {
            keep(f, k.b0, k.j, k.j - k.j0);
            catch_up(f, k.b0, k.j0, k.j, k.j + 1);
        }
        if (k.b1 > end) k.b1 = end;
        if (k.j1 > end) k.j1 = end;
    }
    return true;
}

// Block b0 .. b1-1 updates the rest of the front: the fully summed columns right of it, every row
// below it; then the fully summed rows of the other columns. The rest waits for one product at the end.
void update_all(const Front& f, bl_index b0, bl_index b1) {
    const bl_index k = b1 - b0;
    if (k == 0) return;
    block_rows(f, b0, b1, b1, f.m);
    product(f, Slabs::of_columns, f.m - b1, f.nfs - b1, k, f.at(b1, b0), f.at(b0, b1), f.at(b1, b1));
    product(f, Slabs::of_columns, f.nfs - b1, f.m - f.nfs, k, f.at(b1, b0), f.at(b0, f.nfs), f.at(b1, f.nfs));
}

// Columns c0 .. c1-1, all fully summed or none, take block b0 .. b1-1's update on one thread.
void update_columns(const Front& f, bl_index b0, bl_index b1, bl_index c0, bl_index c1, double* work) {
    const bl_index k = b1 - b0, rows = (c0 < f.nfs ? f.m : f.nfs) - b1;
    bl_dense_triangular_solve(bl_side::left, bl_triangle::lower, bl_op::plain, bl_diagonal::unit, k, c1 - c0,
                              f.at(b0, b0), f.m, f.at(b0, c0), f.m, work);
    bl_dense_product(bl_op::plain, bl_op::plain, rows, c1 - c0, k, f.at(b1, b0), f.m, f.at(b0, c0), f.m,
                     f.at(b1, c0), f.m, work);
}

// Columns per slab of a look-ahead's update: the threads claim slabs in turn, so a narrow slab evens
// out their finishing times, and a wide one repacks the block's columns of L less often. The next
// block's columns go in narrower slabs, which the whole team takes first.
constexpr bl_index kLookAheadSlab = 64;
constexpr bl_index kNextBlockSlab = 32;

// Slabs of columns c0 .. c1-1 of the given width, counted from `first` on in one numbering.
struct SlabRun {
    bl_index c0, c1, width, first;
    bl_index count() const { return (c1 - c0 + width - 1) / width; }
};

// Block b0 .. b1-1 updates the rest of the front while one thread already pivots the next block. The
// team claims slabs of columns in turn: the next block's first; once they are done, one thread pivots
// that block (touching its columns alone) while the others, and then it too, take the rest of the
// update. Each column takes the same operations as update_all gives it, and the next block's row
// exchanges after the update instead of before, so the bytes are the same. false when the next block
// stopped at a delayed column; its exchanges have then reached every column, and it can go on with
// the team.
bool update_ahead(const Front& f, bl_index b0, bl_index b1, Block& next, bl_index& end, double tol) {
    const bl_index limit = next.b1;
    const SlabRun window{b1, limit, kNextBlockSlab, 0};
    const SlabRun summed{limit, f.nfs, kLookAheadSlab, window.count()};
    const SlabRun rest{f.nfs, f.m, kLookAheadSlab, summed.first + summed.count()};
    const bl_index slabs = rest.first + rest.count();
    auto run_slab = [&](bl_index t, double* work) {
        const SlabRun& r = t < summed.first ? window : t < rest.first ? summed : rest;
        const bl_index c0 = r.c0 + (t - r.first) * r.width;
        update_columns(f, b0, b1, c0, c0 + r.width < r.c1 ? c0 + r.width : r.c1, work);
    };
    Front solo = f;
    solo.team.threads = 1;
    Exchanges deferred;
    bool done = true;
    std::atomic<bl_index> claimed{0}, window_done{0};
    auto share = [&](int s) {
        double* work = f.team.work + static_cast<size_t>(s) * f.team.stride;
        bl_index t = claimed.fetch_add(1, std::memory_order_relaxed);
        if (s == 0) {
            // A slab of the next block is claimed only by a running share, which finishes it.
            for (; t < summed.first; t = claimed.fetch_add(1, std::memory_order_relaxed)) {
                run_slab(t, work);
                window_done.fetch_add(1, std::memory_order_release);
            }
            while (window_done.load(std::memory_order_acquire) < summed.first) std::this_thread::yield();
            done = pivot_block(solo, next, end, tol, limit, deferred);
        }
        for (; t < slabs; t = claimed.fetch_add(1, std::memory_order_relaxed)) {
            run_slab(t, work);
            if (t < summed.first) window_done.fetch_add(1, std::memory_order_release);
        }
    };
    bl_run_tasks(f.team.threads, f.team.threads, share);
    if (deferred.count > 0) {
        // The columns left of the next block and those right of it, counted as one run.
        const bl_index left = b1;
        by_slabs(f.team, left + f.m - limit, [&](bl_index c0, bl_index c1, double*) {
            if (c0 < left) exchange_rows(f, deferred, c0, c1 < left ? c1 : left);
            if (c1 > left)
                exchange_rows(f, deferred, (c0 > left ? c0 : left) - left + limit, c1 - left + limit);
        });
    }
    return done;
}

}  // namespace

bl_index bl_lu_front_pivots(double* F, bl_index m, bl_index nfs, double tol, bl_index* rows, bl_index* cols,
                            bl_index* row_position, double* saved, const bl_dense_team& team) {
    const Front f{F, m, nfs, rows, cols, row_position, saved, team};
    Exchanges none;
    bl_index end = nfs;  // columns end .. nfs-1 are delayed
    Block k = block_from(0, end);
    pivot_block(f, k, end, tol, m, none);
    while (k.b1 < end) {
        Block next = block_from(k.b1, end);
        const double update = static_cast<double>(m - k.b1) * (m - next.b1) * (k.b1 - k.b0);
        if (shared(team, update)) {
            if (!update_ahead(f, k.b0, k.b1, next, end, tol)) pivot_block(f, next, end, tol, m, none);
        } else {
            update_all(f, k.b0, k.b1);
            pivot_block(f, next, end, tol, m, none);
        }
        k = next;
    }
    update_all(f, k.b0, k.b1);
    product(f, Slabs::of_columns, m - nfs, m - nfs, end, f.at(nfs, 0), f.at(0, nfs), f.at(nfs, nfs));
    return end;
}
