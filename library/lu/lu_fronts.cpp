// Fronts of the multifrontal LU: assembly from A and the children's contributions, pivoting, and
// what each front leaves: its pivots, its columns of L and runs of U, and its contribution.
#include <cmath>
#include <cstring>

#include "core/arrays.h"
#include "core/status.h"
#include "lu/lu_fronts.h"
#include "lu/lu_prefault.h"

namespace {

// Room for `need` more elements after those used; false when it cannot be had.
template <class T>
bool room(bl_lu_pool<T>& pool, int64_t need) {
    if (pool.used + need <= pool.capacity) return true;
    // The plan is what the structure predicts, and it is where the pool starts; only delays ask for
    // more, and they ask for little: a sixteenth beyond what is asked, which keeps the moves few
    // without leaving much unused at the peak.
    const int64_t wanted = pool.used + need;
    int64_t grown = wanted <= pool.planned ? pool.planned : wanted + wanted / 16;
    if (grown > BL_INDEX_MAX) grown = pool.used + need;
    if (grown > BL_INDEX_MAX || static_cast<size_t>(grown) * sizeof(T) > bl_mem_max_bytes()) return false;
    if (!bl_resize_array(pool.data, static_cast<bl_index>(grown))) return false;
    bl_lu_prefault(pool.data, pool.capacity, grown);
    pool.capacity = grown;
    return true;
}

// Storage that grows with the largest front met, kept from front to front: the front itself, its
// row and column ids, the saved columns, the places of rows (and the offsets of the columns' factors),
// and the dense kernels' work.
bool storage_for(bl_lu_worker& w, bl_index m) {
    if (m <= w.largest) return true;
    const size_t stride = bl_dense_work_size(m);
    const double work = static_cast<double>(stride) * w.team.threads;
    if (work > BL_INDEX_MAX) return false;
    // Each block is the worker's as soon as it is resized, so a failure leaves nothing to free here.
    if (!bl_resize_array(w.front, m * m) || !bl_resize_array(w.ids, 2 * m) ||
        !bl_resize_array(w.saved, bl_lu_panel * m) || !bl_resize_array(w.places, 3 * (m + 1)) ||
        !bl_resize_array(w.team.work, static_cast<bl_index>(work)))
        return false;
    bl_lu_prefault(w.front, 0, static_cast<int64_t>(m) * m);
    w.team.stride = stride;
    w.largest = m;
    return true;
}

void release_stacks(bl_lu_worker& w) {
    w.stack_ids.data = static_cast<bl_index*>(bl_mem_release(w.stack_ids.data));
    w.stack_values.data = static_cast<double*>(bl_mem_release(w.stack_values.data));
    w.stack_ids.used = w.stack_ids.capacity = w.stack_values.used = w.stack_values.capacity = 0;
}

struct Front {
    bl_index s, first, own, nfs, m;
    bl_index* rows;  // 2m ids: the rows' variables, then the columns'
    bl_index* cols;
    double* F;
};

// Fronts of at least this many entries are cleared, assembled from their children and have their
// factors written by the team's threads; smaller ones cost more in handing out than they save.
constexpr double kSharedWrite = 1 << 16;

bool shared_write(const bl_lu_worker& w, const Front& f) {
    return w.team.threads >= 2 && static_cast<double>(f.m) * f.m >= kSharedWrite;
}

// Runs part(c0, c1) over slabs of the front's columns, on the team's threads when the front is large.
// Each column is written alike whichever slab or thread it falls to.
template <class Part>
void by_columns(const bl_lu_worker& w, const Front& f, Part& part) {
    if (!shared_write(w, f)) {
        part(0, f.m);
        return;
    }
    auto slab = [&](int, bl_index c0, bl_index c1) { part(c0, c1); };
    bl_run_column_slabs(w.team.threads, f.m, false, slab);
}

// The last front of the last pass, which takes every contribution left.
bool last_front(const bl_lu_shared& g, const bl_lu_worker& w, const Front& f) {
    return f.s == g.T->P->count - 1 && w.me == g.worker_count - 1;
}

// Room for a front's spilled values: new, or for the last front the worker's value stack, which it
// kept for this as its pages are mapped already.
double* spill_values(const bl_lu_shared& g, bl_lu_worker& w, const Front& f, int64_t count) {
    if (!last_front(g, w, f) || !w.stack_values.data) {
        double* values = bl_array_of_count<double>(static_cast<double>(count));
        bl_lu_prefault(values, 0, count);
        return values;
    }
    if (count > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    if (!bl_resize_array(w.stack_values.data, static_cast<bl_index>(count > 0 ? count : 1))) return nullptr;
    double* values = w.stack_values.data;
    w.stack_values = bl_lu_pool<double>();
    return values;
}

// The front's variables: s's own, the children's delayed ones, then the rows below s.
void place(const bl_lu_shared& g, bl_lu_worker& w, Front& f) {
    const bl_lu_tree& T = *g.T;
    bl_index t = 0;
    for (bl_index v = f.first; v < f.first + f.own; ++v, ++t) f.rows[t] = f.cols[t] = v;
    for (bl_index c = T.child_head[f.s]; c != -1; c = T.child_next[c]) {
        const bl_lu_contribution& k = g.contribution[c];
        const bl_index* ids = g.workers[k.worker].stack_ids.data + k.ids;
        for (bl_index d = 0; d < k.delayed; ++d, ++t) {
            f.rows[t] = ids[d];
            f.cols[t] = ids[k.size + d];
        }
    }
    for (bl_index p = T.below_start[f.s]; p < T.below_start[f.s + 1]; ++p, ++t)
        f.rows[t] = f.cols[t] = T.below[p];
    for (bl_index i = 0; i < f.m; ++i) {
        w.row_position[f.rows[i]] = i;
        w.col_position[f.cols[i]] = i;
    }
}

// A's entries whose row or column is one of s's variables and the other is not of an earlier front;
// a repeated position keeps the last one stored, as in the column method. Then the children's
// contributions, added in increasing order; those on this worker's stacks, on top, leave them.
void assemble(const bl_lu_shared& g, bl_lu_worker& w, const Front& f) {
    const bl_lu_tree& T = *g.T;
    const bl_index last = f.first + f.own - 1;
    for (bl_index v = f.first; v <= last; ++v) {
        double* column = f.F + static_cast<size_t>(w.col_position[v]) * f.m;
        for (bl_index p = T.C->colptr[v]; p < T.C->colptr[v + 1]; ++p)
            if (T.C->rowind[p] >= f.first) column[w.row_position[T.C->rowind[p]]] = T.C->values[p];
        const bl_index row = w.row_position[v];
        for (bl_index p = T.CT->colptr[v]; p < T.CT->colptr[v + 1]; ++p)
            if (T.CT->rowind[p] > last)
                f.F[row + static_cast<size_t>(w.col_position[T.CT->rowind[p]]) * f.m] = T.CT->values[p];
    }
    // The children's rows in the front, one after another in the places when they fit (then the
    // front's columns take their sums by slabs, each entry its children in increasing order), else
    // each child's in turn.
    int64_t* place = w.places;
    int64_t rows_placed = 0;
    for (bl_index c = T.child_head[f.s]; c != -1; c = T.child_next[c]) rows_placed += g.contribution[c].size;
    const bool all_placed = rows_placed <= 3 * static_cast<int64_t>(f.m + 1);
    auto add_children = [&](bl_index c0, bl_index c1) {
        int64_t at = 0;
        for (bl_index c = T.child_head[f.s]; c != -1; c = T.child_next[c]) {
            const bl_lu_contribution& k = g.contribution[c];
            const bl_lu_worker& owner = g.workers[k.worker];
            const bl_index* ids = owner.stack_ids.data + k.ids;
            const double* values = owner.stack_values.data + k.values;
            const int64_t* rows = place + (all_placed ? at : 0);
            if (!all_placed)
                for (bl_index a = 0; a < k.size; ++a) place[a] = w.row_position[ids[a]];
            at += k.size;
            for (bl_index b = 0; b < k.size; ++b) {
                const bl_index into = w.col_position[ids[k.size + b]];
                if (into < c0 || into >= c1) continue;
                double* column = f.F + static_cast<size_t>(into) * f.m;
                const double* from = values + static_cast<size_t>(b) * k.size;
                for (bl_index a = 0; a < k.size; ++a) column[rows[a]] += from[a];
            }
        }
    };
    if (all_placed) {
        int64_t at = 0;
        for (bl_index c = T.child_head[f.s]; c != -1; c = T.child_next[c]) {
            const bl_lu_contribution& k = g.contribution[c];
            const bl_index* ids = g.workers[k.worker].stack_ids.data + k.ids;
            for (bl_index a = 0; a < k.size; ++a) place[at++] = w.row_position[ids[a]];
        }
        by_columns(w, f, add_children);
    } else {
        add_children(0, f.m);
    }
    int64_t ids_left = w.stack_ids.used, values_left = w.stack_values.used;
    for (bl_index c = T.child_head[f.s]; c != -1; c = T.child_next[c]) {
        const bl_lu_contribution& k = g.contribution[c];
        if (k.worker == w.me && k.ids < ids_left) {
            ids_left = k.ids;
            values_left = k.values;
        }
    }
    w.stack_ids.used = ids_left;
    w.stack_values.used = values_left;
}

// Rows of U in column c of a front with `pivots` pivots: those of the pivots up to c (c itself the
// last, U's diagonal) and of all of them right of the pivots.
bl_index run_of(bl_index c, bl_index pivots) { return c < pivots ? c + 1 : pivots; }

// Where the run of U in front column c goes: [*at, *end) of the places. A row below the front's
// variables has its own run's places; the front's own and delayed variables fill their columns' last
// places on from where the fronts before left them.
void run_places(const bl_lu_shared& g, const Front& f, bl_index c, int64_t* at, int64_t* end) {
    const bl_lu_places& p = *g.places;
    if (c >= f.nfs) {
        *at = p.u_below[g.T->below_start[f.s] + c - f.nfs];
        *end = *at + f.own;
        return;
    }
    *at = p.u_fill[f.cols[c]];
    *end = p.u_start[f.cols[c] + 1];
}

// Whether the front's factors fit their places whatever their nonzeros: every run of U its column's
// places, and L's entries in the structure's count of its columns. So it is without delays, except in
// the last front, which has no places for its own part of U.
bool fits_places(const bl_lu_shared& g, const Front& f, bl_index pivots) {
    const bl_lu_places& p = *g.places;
    const double l_entries =
        (static_cast<double>(f.m) * pivots) - static_cast<double>(pivots) * (pivots - 1) / 2;
    if (l_entries > static_cast<double>(p.l_start[f.first + f.own] - p.l_start[f.first])) return false;
    for (bl_index c = 0; c < f.m; ++c) {
        int64_t at, end;
        run_places(g, f, c, &at, &end);
        if (run_of(c, pivots) > end - at) return false;
    }
    return true;
}

// The front's factors written in one pass, column after column, where they are known to fit.
bool write_in_places(const bl_lu_shared& g, bl_lu_worker& w, const Front& f, bl_index pivots) {
    bl_lu_places& p = *g.places;
    bl_lu_spill& spill = g.spill[f.s];
    const int64_t l_first = p.l_start[f.first];
    if (!bl_lu_places_reach(p, p.l_start[f.first + f.own])) return false;
    bl_index* l_count = w.l_count.data + w.l_count.used;
    // Locals, so that the stores of entries are not taken to change them.
    bl_index* const l_rows = p.l_rows + l_first;
    double* const l_values = p.l_values + l_first;
    bl_index* const u_rows = p.u_rows;
    double* const u_values = p.u_values;
    const bl_index* const rows = f.rows;
    const bl_index* const cols = f.cols;
    int64_t l = 0;
    for (bl_index c = 0; c < f.m; ++c) {
        const double* column = f.F + static_cast<size_t>(c) * f.m;
        int64_t first, end;
        run_places(g, f, c, &first, &end);
        int64_t at = first;
        const bl_index run = run_of(c, pivots);
        for (bl_index t = 0; t < run; ++t)
            if (column[t] != 0) {
                u_rows[at] = cols[t];
                u_values[at++] = column[t];
            }
        if (c >= f.nfs) {
            while (at < end) u_rows[at++] = -1;
        } else {
            p.u_fill[cols[c]] = at;
        }
        if (c >= pivots) continue;
        const int64_t start = l;
        l_rows[l] = rows[c];
        l_values[l++] = 1;
        for (bl_index r = c + 1; r < f.m; ++r)
            if (column[r] != 0) {
                l_rows[l] = rows[r];
                l_values[l++] = column[r];
            }
        l_count[c] = static_cast<bl_index>(l - start);
    }
    w.l_count.used += pivots;
    spill.l_placed = l;
    spill.l_entries = spill.u_entries = spill.runs = 0;
    return true;
}

// The front's columns of L (the pivot's row with 1, then the rows below with their nonzeros) and its
// runs of U (nonzeros, pivots in order) into their places and, what does not fit, its spill. Where
// everything fits and one thread writes, one pass does. Otherwise a first pass counts each column's
// entries, so that the spill is sized once and every column knows where its entries go: columns are
// then written apart, in slabs.
bool write_factors(const bl_lu_shared& g, bl_lu_worker& w, const Front& f, bl_index pivots) {
    if (!shared_write(w, f) && fits_places(g, f, pivots)) return write_in_places(g, w, f, pivots);
    bl_lu_places& p = *g.places;
    bl_lu_spill& spill = g.spill[f.s];
    const int64_t l_first = p.l_start[f.first], l_room = p.l_start[f.first + f.own] - l_first;
    bl_index* l_count = w.l_count.data + w.l_count.used;
    // Per column, then as sums over the columns before: L entries, U entries spilled, runs spilled.
    int64_t* l_at = w.places;
    int64_t* u_at = l_at + f.m + 1;
    int64_t* run_at = u_at + f.m + 1;
    auto count = [&](bl_index c0, bl_index c1) {
        for (bl_index c = c0; c < c1; ++c) {
            const double* column = f.F + static_cast<size_t>(c) * f.m;
            bl_index nonzeros = 0;
            for (bl_index t = 0; t < run_of(c, pivots); ++t) nonzeros += column[t] != 0;
            int64_t at, end;
            run_places(g, f, c, &at, &end);
            u_at[c + 1] = nonzeros > end - at ? nonzeros - (end - at) : 0;
            run_at[c + 1] = nonzeros > end - at;
            l_at[c + 1] = 0;
            if (c >= pivots) continue;
            bl_index entries = 1;
            for (bl_index r = c + 1; r < f.m; ++r) entries += column[r] != 0;
            l_count[c] = entries;
            l_at[c + 1] = entries;
        }
    };
    by_columns(w, f, count);
    l_at[0] = u_at[0] = run_at[0] = 0;
    for (bl_index c = 0; c < f.m; ++c) {
        l_at[c + 1] += l_at[c];
        u_at[c + 1] += u_at[c];
        run_at[c + 1] += run_at[c];
    }
    const int64_t l_total = l_at[f.m], u_spilled = u_at[f.m];
    const bl_index runs = static_cast<bl_index>(run_at[f.m]);
    w.l_count.used += pivots;
    spill.l_placed = l_total < l_room ? l_total : l_room;
    spill.l_entries = l_total - spill.l_placed;
    spill.runs = runs;
    spill.u_entries = u_spilled;
    // The spill before L's room grows, so that a value stack it is given is trimmed first.
    if (spill.l_entries + runs > 0) {
        const double ids = 2.0 * runs + static_cast<double>(spill.l_entries) + static_cast<double>(u_spilled);
        spill.values = spill_values(g, w, f, spill.l_entries + u_spilled);
        spill.index = spill.values ? bl_array_of_count<bl_index>(ids) : nullptr;
        if (!spill.index) return false;
        bl_lu_prefault(spill.index, 0, static_cast<int64_t>(ids));
    }
    if (!bl_lu_places_reach(p, l_first + spill.l_placed)) return false;
    bl_index* run_column = spill.index;
    bl_index* run_length = run_column + runs;
    bl_index* spilled_l_rows = run_length + runs;
    bl_index* spilled_u_rows = spilled_l_rows + spill.l_entries;
    double* spilled_l_values = spill.values;
    double* spilled_u_values = spilled_l_values + spill.l_entries;
    auto write = [&](bl_index c0, bl_index c1) {
        for (bl_index c = c0; c < c1; ++c) {
            const double* column = f.F + static_cast<size_t>(c) * f.m;
            int64_t at, end;
            run_places(g, f, c, &at, &end);
            int64_t u_out = u_at[c];
            for (bl_index t = 0; t < run_of(c, pivots); ++t) {
                if (column[t] == 0) continue;
                if (at < end) {
                    p.u_rows[at] = f.cols[t];
                    p.u_values[at++] = column[t];
                } else {
                    spilled_u_rows[u_out] = f.cols[t];
                    spilled_u_values[u_out++] = column[t];
                }
            }
            if (u_out > u_at[c]) {
                run_column[run_at[c]] = f.cols[c];
                run_length[run_at[c]] = static_cast<bl_index>(u_out - u_at[c]);
            }
            if (c >= f.nfs) {
                while (at < end) p.u_rows[at++] = -1;
            } else {
                p.u_fill[f.cols[c]] = at;
            }
            if (c >= pivots) continue;
            int64_t l = l_at[c];  // the first l_room of the front's L entries go to the places
            auto put_l = [&](bl_index row, double value) {
                if (l < l_room) {
                    p.l_rows[l_first + l] = row;
                    p.l_values[l_first + l] = value;
                } else {
                    spilled_l_rows[l - l_room] = row;
                    spilled_l_values[l - l_room] = value;
                }
                ++l;
            };
            put_l(f.rows[c], 1);
            for (bl_index r = c + 1; r < f.m; ++r)
                if (column[r] != 0) put_l(f.rows[r], column[r]);
        }
    };
    by_columns(w, f, write);
    return true;
}

// The pivots' rows and columns into the worker's pools, and the front's entries of L and U.
bool write_pivots(const bl_lu_shared& g, bl_lu_worker& w, const Front& f, bl_index pivots) {
    if (!room(w.pivot_row, pivots) || !room(w.pivot_col, pivots) || !room(w.l_count, pivots)) return false;
    g.pivots[f.s] = pivots;
    g.first_pivot[f.s] = static_cast<bl_index>(w.pivot_row.used);
    for (bl_index t = 0; t < pivots; ++t) {
        w.pivot_row.data[w.pivot_row.used++] = f.rows[t];
        w.pivot_col.data[w.pivot_col.used++] = f.cols[t];
    }
    return write_factors(g, w, f, pivots);
}

// The uneliminated rows and columns and their Schur complement, pushed on the worker's stacks for
// the parent.
bool keep_contribution(const bl_lu_shared& g, bl_lu_worker& w, const Front& f, bl_index pivots) {
    const bl_index size = f.m - pivots;
    if (!room(w.stack_ids, 2 * static_cast<int64_t>(size)) ||
        !room(w.stack_values, static_cast<int64_t>(size) * size))
        return false;
    bl_lu_contribution& k = g.contribution[f.s];
    k = {size, f.nfs - pivots, w.me, w.stack_ids.used, w.stack_values.used};
    bl_index* ids = w.stack_ids.data + k.ids;
    double* values = w.stack_values.data + k.values;
    std::memcpy(ids, f.rows + pivots, size * sizeof(bl_index));
    std::memcpy(ids + size, f.cols + pivots, size * sizeof(bl_index));
    for (bl_index b = 0; b < size; ++b)
        std::memcpy(values + static_cast<size_t>(b) * size,
                    f.F + pivots + static_cast<size_t>(pivots + b) * f.m, size * sizeof(double));
    w.stack_ids.used += 2 * static_cast<int64_t>(size);
    w.stack_values.used += static_cast<int64_t>(size) * size;
    return true;
}

// Whether the part of a front left without pivots is free of NaNs and infinities.
bool finite(const Front& f, bl_index pivots) {
    for (bl_index c = pivots; c < f.m; ++c)
        for (bl_index r = pivots; r < f.m; ++r)
            if (!std::isfinite(f.F[r + static_cast<size_t>(c) * f.m])) return false;
    return true;
}

// Front s from assembly to contribution. False when memory runs out, the front is too large to
// address, or a root front is left with columns that have no pivot.
bool factor_front(const bl_lu_shared& g, bl_lu_worker& w, bl_index s) {
    const bl_lu_tree& T = *g.T;
    Front f{};
    f.s = s;
    f.first = T.P->first[s];
    f.own = T.P->first[s + 1] - f.first;
    f.nfs = f.own;
    for (bl_index c = T.child_head[s]; c != -1; c = T.child_next[c]) f.nfs += g.contribution[c].delayed;
    f.m = f.nfs + T.below_start[s + 1] - T.below_start[s];
    const double entries = static_cast<double>(f.m) * f.m;
    if (entries > BL_INDEX_MAX || entries * sizeof(double) > static_cast<double>(bl_mem_max_bytes()))
        return bl_fail(BL_STATUS_TOO_LARGE, false);
    if (!storage_for(w, f.m)) return false;
    f.rows = w.ids;
    f.cols = w.ids + f.m;
    f.F = w.front;
    auto clear = [&](bl_index c0, bl_index c1) {
        std::memset(f.F + static_cast<size_t>(c0) * f.m, 0,
                    static_cast<size_t>(c1 - c0) * f.m * sizeof(double));
    };
    by_columns(w, f, clear);
    place(g, w, f);
    assemble(g, w, f);
    if (last_front(g, w, f)) {
        // The last front of the last pass has taken every contribution: the stacks' room goes before
        // its factors', but for this worker's value stack, which holds the front's spill next.
        for (int k = 0; k < g.worker_count; ++k)
            if (k != w.me) release_stacks(g.workers[k]);
        w.stack_ids.data = static_cast<bl_index*>(bl_mem_release(w.stack_ids.data));
        w.stack_ids.used = w.stack_ids.capacity = w.stack_values.used = 0;
    }
    const bl_index pivots =
        bl_lu_front_pivots(f.F, f.m, f.nfs, g.tol, f.rows, f.cols, w.row_position, w.saved, w.team);
    const bool root = T.P->parent[s] < 0;
    if (root && pivots < f.nfs)
        return bl_fail(finite(f, pivots) ? BL_STATUS_SINGULAR : BL_STATUS_NOT_FINITE, false);
    return write_pivots(g, w, f, pivots) && (root || keep_contribution(g, w, f, pivots)) &&
           g.progress->add(pivots);
}

}  // namespace

bool bl_lu_worker_reserve(bl_lu_worker& w, const bl_lu_tree& T, const bl_index* owner) {
    int64_t pivots = 0;
    bl_index largest = 0;
    // The stacks by a dry run: a front takes its children's contributions off, then puts its own on.
    int64_t values = 0, ids = 0, most_values = 0, most_ids = 0;
    for (bl_index t = 0; t < w.length; ++t) {
        const bl_index s = w.list[t];
        pivots += T.P->first[s + 1] - T.P->first[s];
        const bl_index order = bl_lu_front_order(T, s);
        largest = order > largest ? order : largest;
        for (bl_index c = T.child_head[s]; c != -1; c = T.child_next[c]) {
            if (owner[c] != owner[s]) continue;
            const int64_t size = T.below_start[c + 1] - T.below_start[c];
            values -= size * size;
            ids -= 2 * size;
        }
        if (T.P->parent[s] < 0) continue;
        const int64_t size = T.below_start[s + 1] - T.below_start[s];
        values += size * size;
        ids += 2 * size;
        most_values = values > most_values ? values : most_values;
        most_ids = ids > most_ids ? ids : most_ids;
    }
    // The front storage at once for the largest front without delays, rather than grown front after
    // front, each time copied and its new pages faulted in; too large a front fails when it is met.
    const double entries = static_cast<double>(largest) * largest;
    const bool addressable =
        entries <= BL_INDEX_MAX && entries * sizeof(double) <= static_cast<double>(bl_mem_max_bytes());
    w.pivot_row.planned = w.pivot_col.planned = w.l_count.planned = pivots;
    w.stack_ids.planned = most_ids;
    w.stack_values.planned = most_values;
    return room(w.pivot_row, pivots) && room(w.pivot_col, pivots) && room(w.l_count, pivots) &&
           room(w.stack_ids, most_ids) && room(w.stack_values, most_values) &&
           (!addressable || storage_for(w, largest));
}

bool bl_lu_factor_fronts(const bl_lu_shared& g, bl_lu_worker& w) {
    for (bl_index t = 0; t < w.length; ++t)
        if (!factor_front(g, w, w.list[t])) return false;
    return true;
}
