// Approximate minimum degree ordering: elimination on a quotient graph held in place, then a postorder.
#include <cstdint>

#include "core/arrays.h"
#include "core/status.h"
#include "graph/min_degree_fill.h"
#include "graph/min_degree_graph.h"
#include "graph/pointer_marks.h"

namespace {

// An object absorbed into x is marked flip(x).
using bl_detail::flip;

// The run's arrays and scalars. The graph's column pointers become one word per object (list start,
// -1 for a root, or flip(owner) once absorbed) and its row indices become the pool of all lists.
struct Elimination {
    bl_index n = 0;
    bl_index dense_limit = 0;
    bl_index* word = nullptr;
    bl_index* pool = nullptr;
    bl_index capacity = 0;

    bl_index* list_len = nullptr;
    bl_index* sv_size = nullptr;
    bl_index* link_next = nullptr;
    bl_index* degree_head = nullptr;
    bl_index* elem_count = nullptr;
    bl_index* approx_degree = nullptr;
    bl_index* work_mark = nullptr;
    bl_index* hash_head = nullptr;
    bl_index* link_prev = nullptr;

    bl_index mark = 0;
    bl_index max_elem_degree = 0;
    bl_index eliminated = 0;
    bl_index deg_cursor = 0;
    bl_index pool_used = 0;

    // The step in progress: pivot k and the element Lk at pool positions elem_start .. elem_end-1.
    bl_index pivot = -1;
    bl_index pivot_elems = 0;
    bl_index pivot_size = 0;
    bl_index pivot_degree = 0;
    bl_index elem_start = 0;
    bl_index elem_end = 0;

    // Entries of the Cholesky factor of the graph in the pivot order, counted from the elements, diagonal
    // included; each variable set aside as dense counted as a full row and column.
    double fill = 0;
};

void insert_in_degree_list(Elimination& s, bl_index i, bl_index d) {
    const bl_index first = s.degree_head[d];
    if (first != -1) s.link_prev[first] = i;
    s.link_next[i] = first;
    s.link_prev[i] = -1;
    s.degree_head[d] = i;
}

void remove_from_degree_list(Elimination& s, bl_index i) {
    if (s.link_next[i] != -1) s.link_prev[s.link_next[i]] = s.link_prev[i];
    if (s.link_prev[i] != -1) s.link_next[s.link_prev[i]] = s.link_next[i];
    else s.degree_head[s.approx_degree[i]] = s.link_next[i];
}

// The mark after adding step to it; a sum past the index range forces a reset of the marks.
bl_index advance_mark(Elimination& s, bl_index step) {
    const int64_t next = static_cast<int64_t>(s.mark) + step;
    const bl_index start = next > BL_INDEX_MAX ? 0 : static_cast<bl_index>(next);
    return bl_mark_reset(start, s.max_elem_degree, s.work_mark, s.n);
}

// ---- Initialisation ------------------------------------------------------------------------------

// Splits the workspace into the named arrays; the result array stands in for link_prev until the
// postorder overwrites it.
void attach_arrays(Elimination& s, bl_matrix* G, bl_index* workspace, bl_index* result) {
    const bl_index n1 = s.n + 1;
    s.word = G->colptr;
    s.pool = G->rowind;
    s.capacity = G->nzmax;
    s.list_len = workspace;
    s.sv_size = workspace + n1;
    s.link_next = workspace + 2 * n1;
    s.degree_head = workspace + 3 * n1;
    s.elem_count = workspace + 4 * n1;
    s.approx_degree = workspace + 5 * n1;
    s.work_mark = workspace + 6 * n1;
    s.hash_head = workspace + 7 * n1;
    s.link_prev = result;
}

// Every variable starts alone in the degree list of its degree, except those without neighbours
// (elements from the start) and those above the dense limit (set aside under object n).
void initialise(Elimination& s) {
    const bl_index n = s.n;
    for (bl_index i = 0; i < n; ++i) s.list_len[i] = s.word[i + 1] - s.word[i];
    s.list_len[n] = 0;
    s.pool_used = s.word[n];
    for (bl_index i = 0; i <= n; ++i) {
        s.degree_head[i] = s.link_prev[i] = s.link_next[i] = s.hash_head[i] = -1;
        s.sv_size[i] = 1;
        s.work_mark[i] = 1;
        s.elem_count[i] = 0;
        s.approx_degree[i] = s.list_len[i];
    }
    s.mark = bl_mark_reset(0, 0, s.work_mark, n);
    s.elem_count[n] = -2;
    s.word[n] = -1;
    s.work_mark[n] = 0;
    for (bl_index i = 0; i < n; ++i) {
        const bl_index d = s.approx_degree[i];
        if (d == 0) {
            s.elem_count[i] = -2;
            ++s.eliminated;
            ++s.fill;
            s.word[i] = -1;
            s.work_mark[i] = 0;
        } else if (d > s.dense_limit) {
            s.sv_size[i] = 0;
            s.elem_count[i] = -1;
            ++s.eliminated;
            s.word[i] = flip(n);
            ++s.sv_size[n];
            s.fill += 2.0 * n;
        } else {
            insert_in_degree_list(s, i, d);
        }
    }
}

// ---- One elimination step ------------------------------------------------------------------------

// Takes the front of the lowest nonempty degree list. False when none is left although variables
// remain, which the degree bookkeeping should never allow.
bool select_pivot(Elimination& s) {
    while (s.deg_cursor < s.n && s.degree_head[s.deg_cursor] == -1) ++s.deg_cursor;
    if (s.deg_cursor >= s.n) return false;
    const bl_index k = s.degree_head[s.deg_cursor];
    if (s.link_next[k] != -1) s.link_prev[s.link_next[k]] = -1;
    s.degree_head[s.deg_cursor] = s.link_next[k];
    s.pivot = k;
    s.pivot_elems = s.elem_count[k];
    s.pivot_size = s.sv_size[k];
    s.eliminated += s.pivot_size;
    return true;
}

// Squeezes out the garbage left by absorbed lists, keeping the lists in their order. Each live list's
// first entry is parked in the object's word while a header flip(j) marks where the list starts.
void compact_pool(Elimination& s) {
    for (bl_index j = 0; j < s.n; ++j) {
        const bl_index p = s.word[j];
        if (p < 0) continue;
        s.word[j] = s.pool[p];
        s.pool[p] = flip(j);
    }
    bl_index q = 0;
    for (bl_index p = 0; p < s.pool_used;) {
        const bl_index j = flip(s.pool[p++]);
        if (j < 0) continue;
        s.pool[q] = s.word[j];
        s.word[j] = q++;
        for (bl_index t = 1; t < s.list_len[j]; ++t) s.pool[q++] = s.pool[p++];
    }
    s.pool_used = q;
}

// Appends to Lk every live principal variable of the scanned list not already in it; membership
// is flagged by a negated sv_size.
void gather_variables(Elimination& s, bl_index from, bl_index count) {
    for (bl_index t = from; t < from + count; ++t) {
        const bl_index i = s.pool[t];
        const bl_index size = s.sv_size[i];
        if (size <= 0) continue;
        s.pivot_degree += size;
        s.sv_size[i] = -size;
        s.pool[s.elem_end++] = i;
        remove_from_degree_list(s, i);
    }
}

// Lk is the union of the pivot's elements and its own variables. Without elements it is written
// over the pivot's own list (it can only shrink); otherwise at the end of the pool.
void build_element(Elimination& s) {
    const bl_index k = s.pivot;
    s.pivot_degree = 0;
    s.sv_size[k] = -s.pivot_size;
    bl_index p = s.word[k];
    s.elem_start = s.pivot_elems == 0 ? p : s.pool_used;
    s.elem_end = s.elem_start;
    for (bl_index r = 0; r < s.pivot_elems; ++r) {
        const bl_index e = s.pool[p++];
        gather_variables(s, s.word[e], s.list_len[e]);
        s.word[e] = flip(k);
        s.work_mark[e] = 0;
    }
    gather_variables(s, p, s.list_len[k] - s.pivot_elems);
    if (s.pivot_elems != 0) s.pool_used = s.elem_end;
    s.approx_degree[k] = s.pivot_degree;
    s.word[k] = s.elem_start;
    s.list_len[k] = s.elem_end - s.elem_start;
    s.elem_count[k] = -2;
}

// Leaves work_mark[e] - mark equal to the external degree of every live element e outside Lk, that
// is its degree less the sizes of its variables in Lk.
void set_differences(Elimination& s) {
    s.mark = bl_mark_reset(s.mark, s.max_elem_degree, s.work_mark, s.n);
    for (bl_index t = s.elem_start; t < s.elem_end; ++t) {
        const bl_index i = s.pool[t];
        if (s.elem_count[i] <= 0) continue;
        const bl_index size = -s.sv_size[i];
        for (bl_index p = s.word[i]; p < s.word[i] + s.elem_count[i]; ++p) {
            const bl_index e = s.pool[p];
            if (s.work_mark[e] >= s.mark) s.work_mark[e] -= size;
            else if (s.work_mark[e] != 0) s.work_mark[e] = s.approx_degree[e] + s.mark - size;
        }
    }
}

// Bucket of a variable's list from the sum of its entries, taken modulo 2^32 as a signed value. The
// one sum whose magnitude 2^31 has no signed counterpart goes to bucket 0.
bl_index hash_bucket(uint32_t sum, bl_index n) {
    const uint32_t magnitude = (sum & 0x80000000u) ? 0u - sum : sum;
    if (magnitude == 0x80000000u) return 0;
    return static_cast<bl_index>(magnitude % static_cast<uint32_t>(n));
}

// Prunes the list of one variable of Lk, bounds its external degree, and either eliminates it with
// the pivot (nothing left outside Lk) or puts k at the front of its list and hashes the list.
void update_variable(Elimination& s, bl_index i) {
    const bl_index k = s.pivot;
    const bl_index a = s.word[i];
    const bl_index b = a + s.elem_count[i] - 1;
    bl_index q = a;
    uint32_t h = 0;
    bl_index d = 0;
    for (bl_index p = a; p <= b; ++p) {
        const bl_index e = s.pool[p];
        if (s.work_mark[e] == 0) continue;
        const bl_index external = s.work_mark[e] - s.mark;
        if (external > 0) {
            d += external;
            s.pool[q++] = e;
            h += static_cast<uint32_t>(e);
        } else {
            // Every variable of e lies in Lk: e adds nothing that k does not cover.
            s.word[e] = flip(k);
            s.work_mark[e] = 0;
        }
    }
    s.elem_count[i] = q - a + 1;
    const bl_index f = q;
    for (bl_index p = b + 1; p < a + s.list_len[i]; ++p) {
        const bl_index j = s.pool[p];
        if (s.sv_size[j] <= 0) continue;
        d += s.sv_size[j];
        s.pool[q++] = j;
        h += static_cast<uint32_t>(j);
    }
    if (d == 0) {
        const bl_index size = -s.sv_size[i];
        s.word[i] = flip(k);
        s.pivot_degree -= size;
        s.pivot_size += size;
        s.eliminated += size;
        s.sv_size[i] = 0;
        s.elem_count[i] = -1;
        return;
    }
    if (d < s.approx_degree[i]) s.approx_degree[i] = d;
    // Three moves put k first while keeping every kept entry: at least one entry (k itself or an
    // element absorbed into k) was dropped, so position q still lies inside the old list.
    s.pool[q] = s.pool[f];
    s.pool[f] = s.pool[a];
    s.pool[a] = k;
    s.list_len[i] = q - a + 1;
    const bl_index bucket = hash_bucket(h, s.n);
    s.link_next[i] = s.hash_head[bucket];
    s.hash_head[bucket] = i;
    s.link_prev[i] = bucket;
}

void update_degrees(Elimination& s) {
    for (bl_index t = s.elem_start; t < s.elem_end; ++t) update_variable(s, s.pool[t]);
    s.approx_degree[s.pivot] = s.pivot_degree;
    if (s.pivot_degree > s.max_elem_degree) s.max_elem_degree = s.pivot_degree;
    s.mark = advance_mark(s, s.max_elem_degree);
}

// Whether j's list, apart from its first entry k, consists of entries marked with the current mark.
bool same_list(const Elimination& s, bl_index j, bl_index len, bl_index ec) {
    if (s.list_len[j] != len || s.elem_count[j] != ec) return false;
    for (bl_index p = s.word[j] + 1; p < s.word[j] + len; ++p)
        if (s.work_mark[s.pool[p]] != s.mark) return false;
    return true;
}

// Merges the variables of one hash bucket that have identical lists: the one nearest the front of
// the bucket absorbs the others. The bucket is emptied.
void merge_bucket(Elimination& s, bl_index bucket) {
    bl_index i2 = s.hash_head[bucket];
    s.hash_head[bucket] = -1;
    while (i2 != -1 && s.link_next[i2] != -1) {
        const bl_index len = s.list_len[i2];
        const bl_index ec = s.elem_count[i2];
        for (bl_index p = s.word[i2] + 1; p < s.word[i2] + len; ++p) s.work_mark[s.pool[p]] = s.mark;
        bl_index last = i2;
        for (bl_index j = s.link_next[i2]; j != -1; j = s.link_next[j]) {
            if (!same_list(s, j, len, ec)) {
                last = j;
                continue;
            }
            s.word[j] = flip(i2);
            s.sv_size[i2] += s.sv_size[j];
            s.sv_size[j] = 0;
            s.elem_count[j] = -1;
            s.link_next[last] = s.link_next[j];
        }
        i2 = s.link_next[i2];
        ++s.mark;
    }
}

void detect_supervariables(Elimination& s) {
    for (bl_index t = s.elem_start; t < s.elem_end; ++t) {
        const bl_index i = s.pool[t];
        if (s.sv_size[i] < 0) merge_bucket(s, s.link_prev[i]);
    }
}

// Returns the surviving principal variables of Lk to the degree lists with their final degree
// bounds and shrinks Lk to them; an element left empty becomes a root of the assembly tree.
void finalise_element(Elimination& s) {
    const bl_index k = s.pivot;
    bl_index p = s.elem_start;
    for (bl_index t = s.elem_start; t < s.elem_end; ++t) {
        const bl_index i = s.pool[t];
        const bl_index size = -s.sv_size[i];
        if (size <= 0) continue;
        s.sv_size[i] = size;
        bl_index d = s.approx_degree[i] + s.pivot_degree - size;
        const bl_index remaining = s.n - s.eliminated - size;
        if (remaining < d) d = remaining;
        insert_in_degree_list(s, i, d);
        if (d < s.deg_cursor) s.deg_cursor = d;
        s.approx_degree[i] = d;
        s.pool[p++] = i;
    }
    s.sv_size[k] = s.pivot_size;
    const double size = s.pivot_size;
    s.fill += size * s.pivot_degree + size * (size + 1) / 2;
    s.list_len[k] = p - s.elem_start;
    if (s.list_len[k] == 0) {
        s.word[k] = -1;
        s.work_mark[k] = 0;
    }
    if (s.pivot_elems != 0) s.pool_used = p;
}

// ---- Postorder of the assembly tree ----------------------------------------------------------------

// Each object's parent is the object it was absorbed into (n for the dense variables). Child lists
// put the child elements first, then the other children, each group in increasing index order.
void postorder_assembly_tree(Elimination& s, bl_index* result) {
    const bl_index n = s.n;
    for (bl_index i = 0; i < n; ++i) s.word[i] = flip(s.word[i]);
    bl_index* parent = s.word;
    bl_index* child_head = s.degree_head;
    bl_index* sibling = s.link_next;
    for (bl_index j = 0; j <= n; ++j) child_head[j] = -1;
    for (bl_index j = n; j >= 0; --j) {
        if (s.sv_size[j] > 0) continue;
        sibling[j] = child_head[parent[j]];
        child_head[parent[j]] = j;
    }
    for (bl_index e = n; e >= 0; --e) {
        if (s.sv_size[e] <= 0 || parent[e] == -1) continue;
        sibling[e] = child_head[parent[e]];
        child_head[parent[e]] = e;
    }
    bl_index k = 0;
    for (bl_index i = 0; i <= n; ++i)
        if (parent[i] == -1) k = bl_tree_dfs(i, k, child_head, sibling, result, s.work_mark);
}

}  // namespace

bl_index* bl_min_degree_with_fill(bl_index order, const bl_matrix* A, double* fill) {
    // Code 0 asks for the natural order, which has no array: null without a failure.
    if (order == 0) return nullptr;
    if (!A || A->triplet_nnz != -1 || order < 0 || order > 3) return bl_fail(BL_STATUS_INVALID, nullptr);
    const bl_index n = A->cols;
    const bl_index dense_limit = bl_min_degree_dense_limit(n);
    bl_matrix* G = bl_min_degree_graph(order, A, dense_limit);
    if (!G) return nullptr;

    // The free fifth plus 2n is the room that lets the new element fit after a compaction.
    const int64_t nnz = G->colptr[n];
    const int64_t capacity = nnz + nnz / 5 + 2 * static_cast<int64_t>(n);
    const int64_t workspace_size = 8 * (static_cast<int64_t>(n) + 1);
    if (capacity > BL_INDEX_MAX || workspace_size > BL_INDEX_MAX)
        return bl_fail(BL_STATUS_TOO_LARGE, bl_finish_index(nullptr, G, nullptr, 0));
    bl_index* result = bl_array<bl_index>(n + 1);
    bl_index* workspace = bl_array<bl_index>(static_cast<bl_index>(workspace_size));
    if (!result || !workspace || !bl_matrix_resize(G, static_cast<bl_index>(capacity)))
        return bl_finish_index(result, G, workspace, 0);

    Elimination s;
    s.n = n;
    s.dense_limit = dense_limit;
    attach_arrays(s, G, workspace, result);
    initialise(s);
    while (s.eliminated < n) {
        if (!select_pivot(s)) return bl_finish_index(result, G, workspace, 0);
        if (s.pivot_elems > 0 && static_cast<int64_t>(s.pool_used) + s.deg_cursor >= s.capacity)
            compact_pool(s);
        build_element(s);
        set_differences(s);
        update_degrees(s);
        detect_supervariables(s);
        finalise_element(s);
    }
    postorder_assembly_tree(s, result);
    *fill = s.fill;
    return bl_finish_index(result, G, workspace, 1);
}

extern "C" {

bl_index bl_mark_reset(bl_index mark, bl_index bound, bl_index* work_mark, bl_index n) {
    if (!work_mark) return bl_fail(BL_STATUS_INVALID, -1);
    if (mark >= 2 && static_cast<int64_t>(mark) + bound <= BL_INDEX_MAX) return mark;
    // Dead elements keep their 0; every other mark drops below any mark still to be used.
    for (bl_index x = 0; x < n; ++x)
        if (work_mark[x] != 0) work_mark[x] = 1;
    return 2;
}

bl_index* bl_min_degree(bl_index order, const bl_matrix* A) {
    double fill;
    return bl_min_degree_with_fill(order, A, &fill);
}

}  // extern "C"
