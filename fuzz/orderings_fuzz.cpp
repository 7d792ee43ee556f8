// Fuzz harness: small matrices of arbitrary pattern through the orderings, matchings, block
// decompositions and symbolic analyses, each result checked for validity; a violation aborts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bit_patterns.h"
#include "brellis.h"
#include "graph_oracles.h"

namespace {

// Not returning is part of the contract: after "if (!p) violated(...)" the checks below use the
// pointer without a further test.
[[noreturn]] void violated(const char* what, bl_index order_or_seed) {
    std::fprintf(stderr, "invalid result: %s (code or seed %d)\n", what, order_or_seed);
    std::abort();
}

// The number defaults to 0 for checks that depend on neither an order code nor a seed, so a
// printed 0 does not by itself identify a code.
void require(bool holds, const char* what, bl_index order_or_seed = 0) {
    if (!holds) violated(what, order_or_seed);
}

// The input: rows, columns, a flag byte, a seed byte, then (row, column) byte pairs taken modulo the
// dimensions. Compressing the triplets keeps repeated positions, which the operations must accept.
bl_matrix* matrix_from(const uint8_t* data, size_t size, uint8_t* flags, uint8_t* seed) {
    // With fewer than four header bytes nothing is written to flags or seed, and the caller stops
    // on the null result.
    if (size < 4) return nullptr;
    // The extra one lets a dimension be anything from 0 to most_lines, so empty matrices occur and
    // no line index outgrows a Lines array.
    const bl_index m = data[0] % (bit_patterns::most_lines + 1), n = data[1] % (bit_patterns::most_lines + 1);
    *flags = data[2];
    *seed = data[3];
    // Only the lowest flag bit counts: it decides whether the matrix stores values or just its
    // pattern.
    const bool values = (*flags & 1) != 0;
    bl_matrix* T = bl_matrix_new(m, n, 1, values, 1);
    if (!T) return nullptr;
    // Testing m and n keeps the modulo away from zero, and k + 1 < size drops an unpaired last
    // byte. With 9 bytes the pairs start at 4 and 6, with values 5 and 7, and byte 8 is ignored. A
    // failed add ends the loop, and the entries added so far make the matrix.
    for (size_t k = 4; k + 1 < size && m > 0 && n > 0; k += 2)
        if (!bl_triplet_add(T, data[k] % m, data[k + 1] % n, 1.0 + static_cast<double>(k))) break;
    bl_matrix* A = bl_triplet_compress(T);
    bl_matrix_delete(T);
    return A;
}

// One index per line, in a fixed array: the inputs have at most that many lines.
using Lines = std::array<bl_index, bit_patterns::most_lines>;

// Row and column position of each line in a permutation, and the block of each position.
Lines inverse(const bl_index* p, bl_index n) {
    // For p = {2, 0, 1} the result starts {1, 2, 0}. The entries of p index a fixed array, so
    // callers must have checked that p is a permutation first.
    Lines pinv{};
    for (bl_index k = 0; k < n; ++k) pinv[p[k]] = k;
    return pinv;
}

Lines block_of_position(const bl_index* bounds, bl_index blocks) {
    // Bounds {0, 2, 3} with two blocks give {0, 0, 1} and then -1 for the unused places. The
    // bounds must already have passed bounds_rise_from_zero_to, or k could run outside the array.
    Lines block;
    block.fill(-1);
    for (bl_index b = 0; b < blocks; ++b)
        for (bl_index k = bounds[b]; k < bounds[b + 1]; ++k) block[k] = b;
    return block;
}

// The array holds count + 1 bounds. With count 0 the same element must equal both 0 and last, so
// no blocks are accepted only when there are no lines. The strict form also rules out empty
// blocks.
bool bounds_rise_from_zero_to(const bl_index* bounds, bl_index count, bl_index last, bool strictly) {
    if (bounds[0] != 0 || bounds[count] != last) return false;
    for (bl_index b = 0; b < count; ++b)
        if (strictly ? bounds[b + 1] <= bounds[b] : bounds[b + 1] < bounds[b]) return false;
    return true;
}

void check_min_degree(const bl_matrix* A) {
    const bl_index n = A->cols;
    for (bl_index order : {-1, 0, 1, 2, 3, 4}) {
        bl_index* p = bl_min_degree(order, A);
        // Codes -1, 0 and 4 are tried on purpose: they must give null, while 1 to 3 must give an
        // ordering.
        if (order < 1 || order > 3) {
            require(p == nullptr, "ordering for a code without one", order);
            continue;
        }
        if (!p) violated("no ordering", order);
        require(bit_patterns::is_permutation(p, n), "ordering is not a permutation", order);
        // The returned array has one entry more than the permutation, and that entry must be n.
        require(p[n] == n, "ordering does not end with n", order);
        bl_mem_release(p);
    }
}

void check_matching(const bl_matrix* A, bl_index seed, int rank) {
    const bl_index m = A->rows, n = A->cols;
    bl_index* match = bl_max_transversal(A, seed);
    if (!match) violated("no matching", seed);
    const bl_index* col_of_row = match;
    // One allocation holds both directions, m entries giving each row's column and then n giving
    // each column's row; a negative entry means unmatched. Only match itself is released.
    const bl_index* row_of_col = match + m;
    int matched = 0;
    for (bl_index i = 0; i < m; ++i) {
        const bl_index j = col_of_row[i];
        if (j < 0) continue;
        require(j < n && row_of_col[j] == i, "row matched to a column that is not matched back", seed);
        require(bl_test::has_entry(A, i, j), "row matched off the stored entries", seed);
        ++matched;
    }
    for (bl_index j = 0; j < n; ++j) {
        const bl_index i = row_of_col[j];
        // The loop over rows cannot see a column that claims a row belonging to another column, so
        // the columns are checked too. The range test on i comes first because i then indexes
        // col_of_row.
        require(i < m && (i < 0 || col_of_row[i] == j), "column matched to a row that is not matched back", seed);
    }
    // A seed may change which pairs are chosen but not how many, so every seed is held to the one
    // size the caller computed separately.
    require(matched == rank, "matching is not maximum", seed);
    bl_mem_release(match);
}

void check_strong_components(bl_matrix* A) {
    const bl_index n = A->cols;
    bl_blocks* D = bl_strong_components(A);
    if (!D) violated("no components", 0);
    require(bit_patterns::is_permutation(D->row_perm, n), "component order is not a permutation");
    require(D->block_count >= 0 && D->block_count <= n, "component count out of range");
    require(bounds_rise_from_zero_to(D->row_bounds, D->block_count, n, true), "component bounds");
    const Lines position = inverse(D->row_perm, n);
    const Lines block = block_of_position(D->row_bounds, D->block_count);
    // An entry may only lie in its column's own block or in an earlier one. This catches
    // components split too finely: two nodes on a common cycle, put in different blocks, have an
    // entry below the diagonal blocks somewhere.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            require(block[position[A->rowind[p]]] <= block[position[j]], "components not block upper triangular");
    // The opposite mistake, separate components merged into one block, passes the triangular test
    // and is caught here. Both tests together leave only the true components.
    const bit_patterns::Digraph graph(A);
    for (bl_index b = 0; b < D->block_count; ++b) {
        uint64_t nodes = 0;
        for (bl_index k = D->row_bounds[b]; k < D->row_bounds[b + 1]; ++k) nodes |= bit_patterns::bit(D->row_perm[k]);
        require(graph.strongly_connected(nodes), "component not strongly connected");
    }
    bl_blocks_delete(D);
}

void check_dm_decompose(const bl_matrix* A, bl_index seed, int rank) {
    const bl_index m = A->rows, n = A->cols;
    bl_blocks* D = bl_dm_decompose(A, seed);
    if (!D) violated("no decomposition", seed);
    require(bit_patterns::is_permutation(D->row_perm, m), "row order is not a permutation", seed);
    require(bit_patterns::is_permutation(D->col_perm, n), "column order is not a permutation", seed);
    // Each square fine block uses up at least one row and one column, so there are at most min(m,
    // n) of them, and the two remaining places are for the non-square parts.
    require(D->block_count >= 0 && D->block_count <= (m < n ? m : n) + 2, "block count out of range", seed);
    // Bounds may repeat here, unlike those of the strong components, because a block can have rows
    // without columns or columns without rows.
    require(bounds_rise_from_zero_to(D->row_bounds, D->block_count, m, false), "row bounds", seed);
    require(bounds_rise_from_zero_to(D->col_bounds, D->block_count, n, false), "column bounds", seed);
    require(bounds_rise_from_zero_to(D->coarse_rows, 4, m, false), "coarse row bounds", seed);
    require(bounds_rise_from_zero_to(D->coarse_cols, 4, n, false), "coarse column bounds", seed);
    // The square coarse block is square, and every fine block holds at least one line.
    require(D->coarse_rows[2] - D->coarse_rows[1] == D->coarse_cols[3] - D->coarse_cols[2], "square part", seed);
    for (bl_index b = 0; b < D->block_count; ++b)
        require(D->row_bounds[b + 1] > D->row_bounds[b] || D->col_bounds[b + 1] > D->col_bounds[b], "empty fine block",
                seed);
    // The permutation and bounds checks above must come first, since these helpers index fixed
    // arrays with the values they are given.
    const Lines row_position = inverse(D->row_perm, m);
    const Lines col_position = inverse(D->col_perm, n);
    const Lines row_block = block_of_position(D->row_bounds, D->block_count);
    const Lines col_block = block_of_position(D->col_bounds, D->block_count);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            require(row_block[row_position[A->rowind[p]]] <= col_block[col_position[j]],
                    "decomposition not block upper triangular", seed);
    // Unmatched rows come last and unmatched columns first, so the matched lines are the rows
    // before coarse_rows[3] and the columns from coarse_cols[1] on. A 2 by 3 matrix of rank 2
    // needs coarse_rows[3] = 2 and coarse_cols[1] = 1.
    require(D->coarse_rows[3] == rank && D->coarse_cols[4] - D->coarse_cols[1] == rank,
            "coarse sets do not match the structural rank", seed);
    bl_blocks_delete(D);
}

// Parents above their children, or -1.
bool is_tree(const bl_index* parent, bl_index n) {
    // Since a parent is strictly greater than its child, there can be no cycle and every path
    // upwards ends at a root, marked -1.
    for (bl_index j = 0; j < n; ++j)
        if (parent[j] != -1 && (parent[j] <= j || parent[j] >= n)) return false;
    return true;
}

void check_cholesky_analysis(const bl_matrix* A) {
    const bl_index n = A->cols;
    // The expected factor is built from the upper triangle alone, so the matrix has to be square
    // but need not be symmetric.
    const bit_patterns::Pattern upper = bit_patterns::pattern_from_upper(A);
    for (bl_index order : {0, 1, 2, 3}) {
        bl_analysis* S = bl_cholesky_analyze(order, A);
        if (!S) violated("no Cholesky analysis", order);
        Lines p;
        for (bl_index k = 0; k < n; ++k) p[k] = k;
        // perm_inv maps old positions to new ones and p maps back: {2, 0, 1} gives p = {1, 2, 0}.
        // Without perm_inv, p stays the identity, which is accepted only for code 0.
        if (S->perm_inv) {
            require(bit_patterns::is_permutation(S->perm_inv, n), "fill permutation", order);
            for (bl_index k = 0; k < n; ++k) p[S->perm_inv[k]] = k;
        } else {
            require(order == 0, "no fill permutation for an ordering code", order);
        }
        require(is_tree(S->tree_parent, n), "elimination tree", order);
        const bit_patterns::SymbolicFactor L(bit_patterns::permuted(upper, p.data()));
        require(S->col_starts[0] == 0, "first column pointer of L", order);
        for (bl_index j = 0; j < n; ++j) {
            require(S->tree_parent[j] == L.parent[j], "elimination tree differs from the factor's", order);
            // col_starts is a running sum here, so the count of a column is the difference of
            // neighbours and the last element is the total.
            require(S->col_starts[j + 1] - S->col_starts[j] == L.counts[j], "column count of L", order);
        }
        require(S->nnz_l == S->col_starts[n] && S->nnz_u == S->nnz_l, "entry count of L", order);
        bl_analysis_delete(S);
    }
}

void check_qr_analysis(const bl_matrix* A) {
    const bl_index m = A->rows, n = A->cols;
    const bit_patterns::Pattern AtA = bit_patterns::pattern_of_ata(A);
    for (bl_index order : {0, 1, 2, 3}) {
        bl_analysis* S = bl_qr_analyze(order, A, 1);
        if (!S) violated("no QR analysis", order);
        Lines q;
        for (bl_index k = 0; k < n; ++k) q[k] = S->col_order ? S->col_order[k] : k;
        require(order == 0 ? S->col_order == nullptr : bit_patterns::is_permutation(S->col_order, n), "QR column order",
                order);
        // Extra rows can be added so that there are at least as many rows as columns: for m = 2
        // and n = 3 the extended count must lie between 3 and 5.
        require(S->rows_ext >= m && S->rows_ext <= m + n && S->rows_ext >= n, "extended row count", order);
        require(bit_patterns::is_permutation(S->perm_inv, S->rows_ext), "QR row permutation", order);
        require(is_tree(S->tree_parent, n), "tree of the column products", order);
        // The structure of R is the Cholesky factor of C'C, C = A(:, q).
        Lines leftmost;
        leftmost.fill(-1);
        // Going from the last column to the first lets the smallest position win: a row with
        // entries at positions 1 and 3 is set to 3, then to 1. Rows without entries keep -1.
        for (bl_index k = n - 1; k >= 0; --k)
            for (bl_index p = A->colptr[q[k]]; p < A->colptr[q[k] + 1]; ++p) leftmost[A->rowind[p]] = k;
        const bit_patterns::SymbolicFactor R(bit_patterns::permuted(AtA, q.data()));
        for (bl_index j = 0; j < n; ++j) {
            require(S->tree_parent[j] == R.parent[j], "tree differs from the factor of C'C", order);
            // In a QR analysis col_starts[j] is itself the count for row j of R, not a running sum
            // as in the Cholesky analysis.
            require(S->col_starts[j] == R.counts[j], "row count of R", order);
        }
        for (bl_index i = 0; i < m; ++i) require(S->leftmost_col[i] == leftmost[i], "leftmost column", order);
        require(S->nnz_u == R.entries, "entry count of R", order);
        require(S->nnz_l >= n, "entry count of V", order);
        bl_analysis_delete(S);

        // With 0 as its last argument the same call prepares an LU factorization, giving a column
        // order and capacities instead of exact counts.
        bl_analysis* U = bl_qr_analyze(order, A, 0);
        if (!U) violated("no LU analysis", order);
        require(order == 0 ? U->col_order == nullptr : bit_patterns::is_permutation(U->col_order, n), "LU column order",
                order);
        // The capacity follows from the stored entries, repeated ones included: 10 entries in 3
        // columns give 4 * 10 + 3 = 43 for each factor.
        require(U->nnz_l == 4.0 * A->colptr[n] + n && U->nnz_u == U->nnz_l, "LU capacities", order);
        bl_analysis_delete(U);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t flags = 0, seed_byte = 0;
    bl_matrix* A = matrix_from(data, size, &flags, &seed_byte);
    if (!A) return 0;
    // Adding one gives 1 to 256, so this seed never coincides with the fixed seeds 0 and -1.
    const bl_index other_seed = 1 + seed_byte;
    // The pattern is copied before the first operation runs, so that the comparison at the end
    // covers all of them.
    const std::vector<bl_index> colptr(A->colptr, A->colptr + A->cols + 1);
    const std::vector<bl_index> rowind(A->rowind, A->rowind + A->colptr[A->cols]);
    check_min_degree(A);
    const int rank = bl_test::max_matching_size(A);
    for (bl_index seed : {0, -1, other_seed}) {
        check_matching(A, seed, rank);
        check_dm_decompose(A, seed, rank);
    }
    // Strong components and the Cholesky analysis treat rows and columns as the same set of nodes,
    // so they run on square matrices only.
    if (A->rows == A->cols) {
        check_strong_components(A);
        check_cholesky_analysis(A);
    }
    check_qr_analysis(A);
    // Row indices are compared in stored order, so even a reordering within a column counts as a
    // change.
    require(std::equal(colptr.begin(), colptr.end(), A->colptr) && std::equal(rowind.begin(), rowind.end(), A->rowind),
            "the matrix was changed");
    bl_matrix_delete(A);
    return 0;
}
