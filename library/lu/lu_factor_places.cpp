// The places of the blocked LU's columns of L and U in the symmetric structure, and the factors
// assembled in those arrays once every front is done, without a second copy of either.
#include <cstring>

#include "core/arrays.h"
#include "core/status.h"
#include "lu/lu_assembly.h"
#include "lu/lu_prefault.h"

namespace {

// The least that L's arrays grow by, in entries, so that small factors do not move once a front.
constexpr int64_t kLeastGrowth = 1 << 14;

// A run of U that a spilled front wrote in one column: its entries, in the order of the pivots.
struct Run {
    bl_index front;
    bl_index count;
    int64_t offset;  // within the front's spill, past its L entries
    bl_index next;   // the column's run of the previous spilled front, -1 for none
};

const bl_index* spill_u_rows(const bl_lu_spill& spill) {
    return spill.index + 2 * static_cast<int64_t>(spill.runs) + spill.l_entries;
}

const double* spill_u_values(const bl_lu_spill& spill) { return spill.values + spill.l_entries; }

// Column pointers in step order from the count of each step's column; false beyond the limits.
bool count_columns(bl_index* colptr, bl_index n, const int64_t* counts) {
    int64_t total = 0;
    colptr[0] = 0;
    for (bl_index k = 0; k < n; ++k) {
        total += counts[k];
        if (total > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, false);
        colptr[k + 1] = static_cast<bl_index>(total);
    }
    return true;
}

// Room for `total` entries in a pair of arrays that hold `capacity`; false (both untouched and still
// the caller's) when memory runs out.
bool widen(bl_index*& rows, double*& values, int64_t& capacity, bl_index total) {
    if (total <= capacity) return true;
    if (!bl_resize_array(rows, total) || !bl_resize_array(values, total)) return false;
    bl_lu_prefault(rows, capacity, total);
    bl_lu_prefault(values, capacity, total);
    capacity = total;
    return true;
}

// Hands the arrays to M as its entries.
void give(bl_matrix* M, bl_index*& rows, double*& values, int64_t capacity) {
    bl_mem_release(M->rowind);
    bl_mem_release(M->values);
    M->rowind = rows;
    M->values = values;
    M->nzmax = static_cast<bl_index>(capacity > 0 ? capacity : 1);
    rows = nullptr;
    values = nullptr;
    bl_matrix_resize(M, 0);  // a failed trim leaves a larger capacity, which is still a valid matrix
}

}  // namespace

bool bl_lu_places_new(bl_lu_places& at, const bl_lu_tree& T, bool l_grows) {
    const bl_supernodes* P = T.P;
    const bl_index n = T.n;
    at.l_start = bl_array<int64_t>(n + 1);
    at.u_start = bl_array<int64_t>(n + 1);
    at.u_own = bl_array<int64_t>(n > 0 ? n : 1);
    at.u_fill = bl_array<int64_t>(n > 0 ? n : 1);
    at.u_below = bl_array<int64_t>(T.below_start[P->count] > 0 ? T.below_start[P->count] : 1);
    int64_t* next = bl_array<int64_t>(n > 0 ? n : 1);
    bool ok = at.l_start && at.u_start && at.u_own && at.u_fill && at.u_below && next;
    if (ok) {
        // Column v of L: its own supernode's rows from v on and the rows below; column v of U: a run of
        // every supernode with v below it (own(s) rows each), then the own supernode's rows up to v.
        // The last front is the largest and writes when everything else stands: its own part of U
        // (and of L, unless L grows with the fronts) has no places but is spilled, so that its room is
        // not taken until it is written.
        for (bl_index v = 0; v < n; ++v) next[v] = 0;
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index first = P->first[s], own = P->first[s + 1] - first;
            const bl_index below = T.below_start[s + 1] - T.below_start[s];
            const bool placed = s + 1 < P->count;
            for (bl_index c = 0; c < own; ++c) {
                at.l_start[first + c] = placed || l_grows ? own - c + below : 0;
                next[first + c] += placed ? c + 1 : 0;
            }
            for (bl_index p = T.below_start[s]; p < T.below_start[s + 1]; ++p) next[T.below[p]] += own;
        }
        int64_t l_total = 0, u_total = 0;
        for (bl_index v = 0; v < n; ++v) {
            const int64_t l = at.l_start[v], u = next[v];
            at.l_start[v] = l_total;
            at.u_start[v] = u_total;
            next[v] = u_total;
            l_total += l;
            u_total += u;
        }
        at.l_start[n] = l_total;
        at.u_start[n] = u_total;
        for (bl_index s = 0; s < P->count; ++s) {
            const bl_index own = P->first[s + 1] - P->first[s];
            for (bl_index p = T.below_start[s]; p < T.below_start[s + 1]; ++p) {
                at.u_below[p] = next[T.below[p]];
                next[T.below[p]] += own;
            }
            // Every supernode with a column below s comes before s, so its own columns' runs are last.
            for (bl_index v = P->first[s]; v < P->first[s + 1]; ++v) at.u_own[v] = at.u_fill[v] = next[v];
        }
        ok = l_total <= BL_INDEX_MAX && u_total <= BL_INDEX_MAX;
        if (!ok) bl_fail(BL_STATUS_TOO_LARGE, 0);
        at.l_grows = l_grows;
        at.l_structure = l_total;
        const int64_t l_first = l_grows && P->count > 0 ? at.l_start[P->first[1]] : l_total;
        const bl_index l_room = ok && l_first > 0 ? static_cast<bl_index>(l_first) : 1;
        const bl_index u_room = ok && u_total > 0 ? static_cast<bl_index>(u_total) : 1;
        at.l_capacity = l_room;
        at.u_capacity = u_room;
        ok = ok && (at.l_rows = bl_array<bl_index>(l_room)) && (at.l_values = bl_array<double>(l_room)) &&
             (at.u_rows = bl_array<bl_index>(u_room)) && (at.u_values = bl_array<double>(u_room));
        if (ok) {
            bl_lu_prefault(at.l_rows, 0, l_room);
            bl_lu_prefault(at.l_values, 0, l_room);
            bl_lu_prefault(at.u_rows, 0, u_room);
            bl_lu_prefault(at.u_values, 0, u_room);
        }
    }
    bl_mem_release(next);
    return ok;
}

bool bl_lu_places_reach(bl_lu_places& at, int64_t end) {
    if (!at.l_grows || end <= at.l_capacity) return true;
    // A little more than asked, so that the arrays move a few hundred times at most, not once a front
    // (and little room stands unused at the peak); not beyond the structure's count unless asked.
    int64_t grown = end + (end / 32 > kLeastGrowth ? end / 32 : kLeastGrowth);
    if (grown > at.l_structure) grown = end > at.l_structure ? end : at.l_structure;
    if (grown > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, false);
    return widen(at.l_rows, at.l_values, at.l_capacity, static_cast<bl_index>(grown));
}

void bl_lu_places_release(bl_lu_places& at) {
    bl_mem_release(at.l_start);
    bl_mem_release(at.u_start);
    bl_mem_release(at.u_own);
    bl_mem_release(at.u_fill);
    bl_mem_release(at.u_below);
    bl_mem_release(at.l_rows);
    bl_mem_release(at.l_values);
    bl_mem_release(at.u_rows);
    bl_mem_release(at.u_values);
    at = bl_lu_places();
}

bool bl_lu_assemble_lower(const bl_lu_tree& T, bl_lu_places& at, const bl_lu_spill* spill,
                          const bl_lu_steps& st, bl_matrix* L) {
    const bl_index n = T.n, count = T.P->count;
    if (!count_columns(L->colptr, n, st.l_count) ||
        !widen(at.l_rows, at.l_values, at.l_capacity, L->colptr[n]))
        return false;
    // Each front's columns are one block, placed in the order of the steps: blocks moving towards the
    // start go first, in increasing order, then those moving towards the end in decreasing order
    // (blocks keep their order and size, so neither overwrites a block still to move), then the
    // spilled parts, behind their fronts' placed ones.
    const bl_index* first = T.P->first;
    auto move = [&](bl_index s) {
        const int64_t from = at.l_start[first[s]], to = L->colptr[st.first_step[s]];
        if (from == to) return;  // without delays before it, a front's block is where it belongs
        const size_t entries = static_cast<size_t>(spill[s].l_placed);
        std::memmove(at.l_rows + to, at.l_rows + from, entries * sizeof(bl_index));
        std::memmove(at.l_values + to, at.l_values + from, entries * sizeof(double));
    };
    for (bl_index s = 0; s < count; ++s)
        if (L->colptr[st.first_step[s]] <= at.l_start[first[s]]) move(s);
    for (bl_index s = count - 1; s >= 0; --s)
        if (L->colptr[st.first_step[s]] > at.l_start[first[s]]) move(s);
    for (bl_index s = 0; s < count; ++s) {
        const bl_lu_spill& from = spill[s];
        if (from.l_entries == 0) continue;
        const int64_t to = L->colptr[st.first_step[s]] + from.l_placed;
        const size_t entries = static_cast<size_t>(from.l_entries);
        std::memcpy(at.l_rows + to, from.index + 2 * static_cast<int64_t>(from.runs),
                    entries * sizeof(bl_index));
        std::memcpy(at.l_values + to, from.values, entries * sizeof(double));
    }
    for (bl_index p = 0; p < L->colptr[n]; ++p) at.l_rows[p] = st.row_step[at.l_rows[p]];
    give(L, at.l_rows, at.l_values, at.l_capacity);
    return true;
}

bool bl_lu_assemble_upper(const bl_lu_tree& T, bl_lu_places& at, const bl_lu_spill* spill,
                          const bl_lu_steps& st, bl_matrix* U) {
    const bl_index n = T.n, count = T.P->count;
    // A column stays in the arrays when its variable's own front pivots it after every column that
    // stays before it; the others' steps break the variable order, so they are set aside. A column's
    // entries: its runs' places marked used, then its own places up to u_fill.
    bl_index* stays = st.scratch;
    bl_index last = -1;
    for (bl_index s = 0; s < count; ++s)
        for (bl_index v = T.P->first[s]; v < T.P->first[s + 1]; ++v) {
            const bl_index k = st.col_step[v];
            stays[v] = st.step_front[k] == s && k > last;
            if (stays[v]) last = k;
        }
    auto valid = [&](bl_index v, int64_t p) {
        return p < at.u_own[v] ? at.u_rows[p] >= 0 : p < at.u_fill[v];
    };
    int64_t runs = 0, aside = 0;
    for (bl_index s = 0; s < count; ++s) runs += spill[s].runs;
    for (bl_index v = 0; v < n; ++v)
        if (!stays[v])
            for (int64_t p = at.u_start[v]; p < at.u_start[v + 1]; ++p) aside += valid(v, p);
    Run* run = bl_array_of_count<Run>(static_cast<double>(runs > 0 ? runs : 1));
    bl_index* head = bl_array<bl_index>(n > 0 ? n : 1);
    int64_t* counts = bl_array<int64_t>(n > 0 ? n : 1);
    int64_t* lengths = bl_array<int64_t>(n > 0 ? n : 1);
    bl_index* aside_rows = bl_array_of_count<bl_index>(static_cast<double>(aside > 0 ? aside : 1));
    double* aside_values = bl_array_of_count<double>(static_cast<double>(aside > 0 ? aside : 1));
    bool ok = run && head && counts && lengths && aside_rows && aside_values;
    if (ok) {
        // The runs the spilled fronts wrote, listed by column, the latest front first.
        for (bl_index v = 0; v < n; ++v) head[v] = -1;
        bl_index r = 0;
        for (bl_index s = 0; s < count; ++s) {
            const bl_lu_spill& from = spill[s];
            int64_t offset = 0;
            for (bl_index c = 0; c < from.runs; ++c) {
                const bl_index column = from.index[c], length = from.index[from.runs + c];
                run[r] = {s, length, offset, head[column]};
                head[column] = r++;
                offset += length;
            }
        }
        // The places packed in variable order, rows renumbered as steps: the columns pivoted in place
        // to the front of the arrays, in the order of their steps; the others, whose steps break that
        // order, aside. u_start[v] becomes where column v's packed entries start.
        int64_t packed = 0, set_aside = 0;
        for (bl_index v = 0; v < n; ++v) {
            const int64_t begin = at.u_start[v], end = at.u_start[v + 1];
            const bool away = !stays[v];
            bl_index* rows = away ? aside_rows : at.u_rows;
            double* values = away ? aside_values : at.u_values;
            int64_t& to = away ? set_aside : packed;
            at.u_start[v] = to;
            for (int64_t p = begin; p < end; ++p)
                if (valid(v, p)) {
                    rows[to] = st.col_step[at.u_rows[p]];
                    values[to++] = at.u_values[p];
                }
            counts[v] = to - at.u_start[v];
        }
        for (bl_index k = 0; k < n; ++k) {
            const bl_index v = st.step_col[k];
            lengths[k] = counts[v];
            for (bl_index q = head[v]; q >= 0; q = run[q].next) lengths[k] += run[q].count;
        }
        ok = count_columns(U->colptr, n, lengths) &&
             widen(at.u_rows, at.u_values, at.u_capacity, U->colptr[n]);
    }
    if (ok) {
        // Each column to its place in step order, the last first, merging its packed entries with its
        // runs by step from the end: a packed column only moves towards the end, by at least the runs
        // still to come, so no entry is overwritten before it is read.
        for (bl_index k = n - 1; k >= 0; --k) {
            const bl_index v = st.step_col[k];
            const bool away = !stays[v];
            const bl_index* rows = away ? aside_rows : at.u_rows;
            const double* values = away ? aside_values : at.u_values;
            const int64_t first = at.u_start[v];
            if (!away && head[v] < 0 && first == U->colptr[k]) continue;  // packed where it belongs
            int64_t from = first + counts[v], to = U->colptr[k + 1];
            for (bl_index q = head[v]; q >= 0; q = run[q].next) {
                const Run& x = run[q];
                const bl_index* run_rows = spill_u_rows(spill[x.front]) + x.offset;
                const double* run_values = spill_u_values(spill[x.front]) + x.offset;
                const bl_index after = st.col_step[run_rows[0]];  // the run's first step
                for (; from > first && rows[from - 1] > after; --from, --to) {
                    at.u_rows[to - 1] = rows[from - 1];
                    at.u_values[to - 1] = values[from - 1];
                }
                for (bl_index e = x.count - 1; e >= 0; --e, --to) {
                    at.u_rows[to - 1] = st.col_step[run_rows[e]];
                    at.u_values[to - 1] = run_values[e];
                }
            }
            for (; from > first; --from, --to) {
                at.u_rows[to - 1] = rows[from - 1];
                at.u_values[to - 1] = values[from - 1];
            }
        }
        give(U, at.u_rows, at.u_values, at.u_capacity);
    }
    bl_mem_release(run);
    bl_mem_release(head);
    bl_mem_release(counts);
    bl_mem_release(lengths);
    bl_mem_release(aside_rows);
    bl_mem_release(aside_values);
    return ok;
}
