// Supernode detection, block assembly and the dense updates of the LU factorization.
#include "lu/lu_supernodes.h"

#include "core/arrays.h"

#include <utility>

namespace {

// Grows a pool so that `need` more elements fit after `used`, doubling; false when it cannot.
template <typename T>
bool pool_room(T*& pool, int64_t used, int64_t& capacity, int64_t need) {
    if (used + need <= capacity) return true;
    int64_t grown = capacity > 0 ? 2 * capacity : 1024;
    while (grown < used + need) grown *= 2;
    if (grown > BL_INDEX_MAX) grown = used + need;
    if (grown > BL_INDEX_MAX) return false;
    if (!bl_resize_array(pool, static_cast<bl_index>(grown))) return false;
    capacity = grown;
    return true;
}

// Opens a block for columns k-1 and k; R is column k's rows with its pivot row first.
bool open_block(LuSupernodes& s, bl_index k, const bl_index* Li, const double* Lx, bl_index len,
                const bl_index* prev_rows, const double* prev_values, bl_index prev_len) {
    const bl_index nr = len;
    if (!pool_room(s.rows, s.rows_used, s.rows_capacity, nr) ||
        !pool_room(s.values, s.values_used, s.values_capacity, 2 * static_cast<int64_t>(nr)))
        return false;
    const bl_index J0 = k - 1;
    s.rows_start[J0] = static_cast<bl_index>(s.rows_used);
    s.values_start[J0] = s.values_used;
    s.row_count[J0] = nr;
    s.width[J0] = 2;
    bl_index* R = s.rows + s.rows_used;
    double* V = s.values + s.values_used;
    for (bl_index a = 0; a < nr; ++a) {
        R[a] = Li[a];
        s.row_position[Li[a]] = a;
        V[nr + a] = Lx[a];
    }
    for (bl_index p = 1; p < prev_len; ++p) V[s.row_position[prev_rows[p]]] = prev_values[p];
    s.rows_used += nr;
    s.values_used += 2 * static_cast<int64_t>(nr);
    return true;
}

// Appends column k to the open block of J0: its pivot row moves to the next place in R's leading run
// of pivot rows, then its values go in as a new block column.
bool extend_block(LuSupernodes& s, bl_index J0, const bl_index* Li, const double* Lx, bl_index len) {
    const bl_index nr = s.row_count[J0];
    const bl_index t = s.width[J0];
    if (!pool_room(s.values, s.values_used, s.values_capacity, nr)) return false;
    bl_index* R = s.rows + s.rows_start[J0];
    double* V = s.values + s.values_start[J0];
    const bl_index from = s.row_position[Li[0]], to = t - 1;
    if (from != to) {
        std::swap(R[from], R[to]);
        s.row_position[R[from]] = from;
        s.row_position[R[to]] = to;
        for (bl_index c = 0; c < t; ++c)
            std::swap(V[c * static_cast<int64_t>(nr) + from], V[c * static_cast<int64_t>(nr) + to]);
    }
    double* column = V + t * static_cast<int64_t>(nr);
    for (bl_index a = 0; a < to; ++a) column[a] = 0;
    for (bl_index p = 0; p < len; ++p) column[s.row_position[Li[p]]] = Lx[p];
    s.width[J0] = t + 1;
    s.values_used += nr;
    return true;
}

// Column J's scan runs over its rows after the pivot row, up to the pivot row of the next column where
// that one covers J (next_pivot), else to its end. Where J covers J-1, the rows of the scan outside
// J-1's scan become J's fresh rows.
void record_scan(LuSupernodes& s, bl_index J, const bl_index* rows, bl_index len, bl_index next_pivot) {
    bl_index end = len;
    for (bl_index p = 1; p < len && next_pivot >= 0; ++p)
        if (rows[p] == next_pivot) {
            end = p + 1;
            break;
        }
    if (J > 0 && s.covers[J - 1] && s.fresh_enabled &&
        pool_room(s.fresh_rows, s.fresh_used, s.fresh_capacity, end)) {
        s.fresh_start[J] = static_cast<bl_index>(s.fresh_used);
        bl_index count = 0;
        for (bl_index p = 1; p < end; ++p)
            if (s.scan_stamp[rows[p]] != J - 1) s.fresh_rows[s.fresh_used + count++] = rows[p];
        s.fresh_count[J] = count;
        s.fresh_used += count;
    } else if (J > 0 && s.covers[J - 1]) {
        s.fresh_enabled = false;  // out of memory: the full scans remain
    }
    for (bl_index p = 1; p < end; ++p) s.scan_stamp[rows[p]] = J;
}

// The struct's index arrays of n entries: obtained, checked and released through this one table.
bl_index* LuSupernodes::*const kColumnArrays[] = {
    &LuSupernodes::covers,     &LuSupernodes::next_pivot,    &LuSupernodes::first,
    &LuSupernodes::width,      &LuSupernodes::row_count,     &LuSupernodes::rows_start,
    &LuSupernodes::stamp,      &LuSupernodes::fresh_start,   &LuSupernodes::fresh_count,
    &LuSupernodes::scan_stamp, &LuSupernodes::entered_along, &LuSupernodes::row_position,
};

}  // namespace

bool bl_lu_supernodes_init(LuSupernodes& s, bl_index n) {
    s = LuSupernodes();
    s.n = n;
    bool ok = true;
    for (bl_index* LuSupernodes::*field : kColumnArrays) ok = (s.*field = bl_array<bl_index>(n)) && ok;
    ok = (s.values_start = bl_array<int64_t>(n)) && ok;
    if (!ok) {
        bl_lu_supernodes_release(s);
        return false;
    }
    for (bl_index i = 0; i < n; ++i) {
        s.covers[i] = 0;
        s.stamp[i] = -1;
        s.scan_stamp[i] = -1;
        s.fresh_start[i] = -1;
    }
    return true;
}

void bl_lu_supernodes_release(LuSupernodes& s) {
    for (bl_index* LuSupernodes::*field : kColumnArrays) bl_mem_release(s.*field);
    bl_mem_release(s.values_start);
    bl_mem_release(s.rows);
    bl_mem_release(s.values);
    bl_mem_release(s.fresh_rows);
    s = LuSupernodes();
}

void bl_lu_supernodes_add_column(LuSupernodes& s, bl_index k, const bl_index* Li, const double* Lx,
                                 bl_index len, const bl_index* prev_rows, const double* prev_values,
                                 bl_index prev_len) {
    // Column k covers column k-1 when it holds every row of column k-1 but its pivot row; it nests
    // when it holds no other row, that is when it is one row shorter.
    for (bl_index p = 0; p < len; ++p) s.stamp[Li[p]] = k;
    bool covers = k > 0;
    for (bl_index p = 1; p < prev_len && covers; ++p) covers = s.stamp[prev_rows[p]] == k;
    const bool nests = covers && len == prev_len - 1;
    if (k > 0) record_scan(s, k - 1, prev_rows, prev_len, covers ? Li[0] : -1);
    s.first[k] = k;
    s.width[k] = 1;
    if (covers) {
        s.covers[k - 1] = 1;
        s.next_pivot[k - 1] = Li[0];
    }
    if (!nests) return;
    if (!s.blocks_enabled) return;
    const bl_index J0 = s.first[k - 1];
    const bool joined = s.width[J0] == 1 ? open_block(s, k, Li, Lx, len, prev_rows, prev_values, prev_len)
                                         : extend_block(s, J0, Li, Lx, len);
    if (!joined) {
        s.blocks_enabled = false;
        return;
    }
    s.first[k] = J0;
}

void bl_lu_supernode_update(const LuSupernodes& s, bl_index J, bl_index m, bl_index pivot_row, double* x) {
    const bl_index J0 = s.first[J];
    const bl_index nr = s.row_count[J0];
    const bl_index* R = s.rows + s.rows_start[J0];
    const double* V = s.values + s.values_start[J0];
    constexpr bl_index chunk = 32;
    constexpr bl_index strip = 32;
    double pivots[chunk];
    // Chunks of columns keep, for every row, the columns' updates in increasing order.
    for (bl_index c0 = 0; c0 < m; c0 += chunk) {
        const bl_index t0 = J - J0 + c0;
        const bl_index w = m - c0 < chunk ? m - c0 : chunk;
        const double* block = V + t0 * static_cast<int64_t>(nr);
        // The triangle: column t0+c updates the pivot rows of the later columns of the chunk.
        for (bl_index c = 0; c < w; ++c) {
            const bl_index row = t0 + c == 0 ? pivot_row : R[t0 + c - 1];
            const double xj = x[row];
            pivots[c] = xj;
            const double* column = block + c * static_cast<int64_t>(nr);
            for (bl_index a = t0 + c; a < t0 + w - 1; ++a) x[R[a]] = x[R[a]] - column[a] * xj;
        }
        // The rectangle below: every row takes the chunk's columns in order. Gathering a strip of rows
        // lets the column loop run over contiguous values, one row per lane.
        for (bl_index a0 = t0 + w - 1; a0 < nr; a0 += strip) {
            const bl_index h = nr - a0 < strip ? nr - a0 : strip;
            double v[strip];
            for (bl_index r = 0; r < h; ++r) v[r] = x[R[a0 + r]];
            // Four columns per pass keep a row's value in a register across their updates.
            bl_index c = 0;
            for (; c + 4 <= w; c += 4) {
                const double* col0 = block + c * static_cast<int64_t>(nr) + a0;
                const double* col1 = col0 + nr;
                const double* col2 = col1 + nr;
                const double* col3 = col2 + nr;
                const double x0 = pivots[c], x1 = pivots[c + 1], x2 = pivots[c + 2], x3 = pivots[c + 3];
                for (bl_index r = 0; r < h; ++r) {
                    double t = v[r];
                    t = t - col0[r] * x0;
                    t = t - col1[r] * x1;
                    t = t - col2[r] * x2;
                    t = t - col3[r] * x3;
                    v[r] = t;
                }
            }
            for (; c < w; ++c) {
                const double* column = block + c * static_cast<int64_t>(nr) + a0;
                const double xj = pivots[c];
                for (bl_index r = 0; r < h; ++r) v[r] = v[r] - column[r] * xj;
            }
            for (bl_index r = 0; r < h; ++r) x[R[a0 + r]] = v[r];
        }
    }
}
