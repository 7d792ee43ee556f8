// Solves with an analysis and factors already computed: Cholesky, LU, QR least squares and minimum norm,
// one frame for all four with the steps of each kind in a table, and the Cholesky and LU solves of a
// block of right-hand sides; the blocked LU's factors in an order of their own.
#include <algorithm>
#include <cstdint>

#include "brellis.h"
#include "core/arrays.h"
#include "core/status.h"
#include "solve/block_solve.h"
#include "solve/blocked_lu_solve.h"
#include "solve/supernode_runs.h"

namespace {

// A factor the triangular solves can use: compressed-column, with values, of the given dimensions.
bool is_factor(const bl_matrix* F, bl_index rows, bl_index cols) {
    return F && F->triplet_nnz == -1 && F->values && F->rows == rows && F->cols == cols;
}

// Records of the kind asked for, the analysis and the factors of one kind of factorization.
bool of_kind(const bl_analysis* S, const bl_factors* N, bl_kind kind) {
    return S && N && S->kind == kind && N->kind == kind;
}

// A Cholesky analysis of a square matrix, and the factor L alone, of the analysed order.
bool cholesky_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_CHOLESKY) || !S->tree_parent || !S->col_starts || S->rows != S->cols)
        return false;
    return is_factor(N->lower, S->cols, S->cols) && !N->upper && !N->pivot_inv && !N->betas;
}

// An LU analysis of a square matrix and L, U and the row pivots of that order.
bool lu_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_LU) || S->rows != S->cols) return false;
    const bl_index n = S->cols;
    return is_factor(N->lower, n, n) && is_factor(N->upper, n, n) && N->pivot_inv && !N->betas;
}

// A QR analysis of a matrix with at least as many rows as columns, and V, R and the betas over its
// extended rows.
bool qr_pair(const bl_analysis* S, const bl_factors* N) {
    if (!of_kind(S, N, BL_KIND_QR) || !S->perm_inv || !S->leftmost_col || !S->tree_parent ||
        S->rows < S->cols)
        return false;
    const bl_index m2 = S->rows_ext, n = S->cols;
    return is_factor(N->lower, m2, n) && is_factor(N->upper, m2, n) && N->betas && !N->pivot_inv;
}

// ---- The steps of each kind --------------------------------------------------------------------------
// Each reads the k right-hand sides of B (column-major, leading dimension rows(S)) into the block X
// (row i holds component i of every right-hand side), solves there and writes the solutions back into
// B. With k = 1 the block is one vector and the one-vector solves of brellis.h run; with more, the block
// solves go supernode by supernode.

// The supernodes of the lower factor: the record's own, or found for the call when it keeps none; and
// whether the solve takes the blocked LU's order (the blocked LU's factors with their own supernodes).
struct Supernodes {
    const bl_index* starts;
    bl_index count;
    bool blocked_order;
};

bl_index square_rows(const bl_analysis* S) { return S->cols; }
bl_index extended_rows(const bl_analysis* S) { return S->rows_ext; }

// The length of the block's rows for k right-hand sides: a whole number of the block solves' vectors
// (four doubles), the columns past k zero, so that no right-hand side falls to a scalar tail. Each
// column is still solved alone, so the padding changes no value.
bl_index block_stride(bl_index k) { return k == 1 ? 1 : (k + 3) / 4 * 4; }

// x(p) = b with p the identity when null, for k right-hand sides, and the padding zeroed.
void load(const bl_index* p, const double* B, bl_index ldb, double* X, bl_index n, bl_index k) {
    const bl_index ld = block_stride(k);
    for (bl_index c = 0; c < k; ++c)
        for (bl_index r = 0; r < n; ++r)
            X[static_cast<size_t>(p ? p[r] : r) * ld + c] = B[r + static_cast<size_t>(c) * ldb];
    for (bl_index r = 0; r < n && ld > k; ++r)
        for (bl_index c = k; c < ld; ++c) X[static_cast<size_t>(r) * ld + c] = 0;
}

// b = x(p), for k right-hand sides.
void store(const bl_index* p, const double* X, double* B, bl_index ldb, bl_index n, bl_index k) {
    const bl_index ld = block_stride(k);
    for (bl_index c = 0; c < k; ++c)
        for (bl_index r = 0; r < n; ++r)
            B[r + static_cast<size_t>(c) * ldb] = X[static_cast<size_t>(p ? p[r] : r) * ld + c];
}

// P A P' = L L', so x = P' L' \ (L \ P b).
void cholesky_steps(const bl_analysis* S, const bl_factors* N, double* B, double* X, bl_index k, double* work,
                    const Supernodes& L) {
    const bl_index n = S->cols;
    load(S->perm_inv, B, n, X, n, k);
    if (k == 1) {
        bl_lower_solve(N->lower, X);
        bl_lower_transpose_solve(N->lower, X);
    } else {
        bl_block_lower_solve(N->lower, L.starts, L.count, X, block_stride(k));
        bl_block_lower_transpose_solve(N->lower, X, block_stride(k), work);
    }
    store(S->perm_inv, X, B, n, n, k);
}

// P A Q = L U, so x = Q U \ (L \ P b); the solution goes to the positions of the column order, the
// factors' own where the factorization changed the analysis' order.
void lu_steps(const bl_analysis* S, const bl_factors* N, double* B, double* X, bl_index k, double* work,
              const Supernodes& L) {
    const bl_index n = S->cols;
    const bl_index* q = N->col_order ? N->col_order : S->col_order;
    load(N->pivot_inv, B, n, X, n, k);
    if (L.blocked_order) {
        bl_blocked_lu_solve(N->lower, N->upper, L.starts, L.count, X, block_stride(k), work);
    } else if (k == 1) {
        bl_lower_solve(N->lower, X);
        bl_upper_solve(N->upper, X);
    } else {
        bl_block_lower_solve(N->lower, L.starts, L.count, X, block_stride(k));
        bl_block_upper_solve(N->upper, X, block_stride(k));
    }
    const bl_index ld = block_stride(k);
    for (bl_index c = 0; c < k; ++c)
        for (bl_index r = 0; r < n; ++r)
            B[(q ? q[r] : r) + static_cast<size_t>(c) * n] = X[static_cast<size_t>(r) * ld + c];
}

// min |A x - b|: x = Q R \ (H' P b), H the product of the reflections in increasing order. The
// workspace is zeroed, so the fictitious rows take part as zeros; entries n .. m-1 of b are kept.
void least_squares_steps(const bl_analysis* S, const bl_factors* N, double* b, double* x, bl_index, double*,
                         const Supernodes&) {
    const bl_index m = S->rows, n = S->cols;
    bl_unpermute_vector(S->perm_inv, b, x, m);
    for (bl_index k = 0; k < n; ++k) bl_householder_apply(N->lower, k, N->betas[k], x);
    bl_upper_solve(N->upper, x);
    bl_unpermute_vector(S->col_order, x, b, n);
}

// min |x| subject to A x = b, the factors being of A': x = P' H (R' \ Q' b), the reflections applied
// in decreasing order.
void min_norm_steps(const bl_analysis* S, const bl_factors* N, double* b, double* x, bl_index, double*,
                    const Supernodes&) {
    const bl_index m = S->cols, n = S->rows;
    bl_permute_vector(S->col_order, b, x, m);
    bl_upper_transpose_solve(N->upper, x);
    for (bl_index k = m - 1; k >= 0; --k) bl_householder_apply(N->lower, k, N->betas[k], x);
    bl_permute_vector(S->perm_inv, x, b, n);
}

struct SolveKind {
    bool (*pair)(const bl_analysis*, const bl_factors*);
    bl_index (*rows)(const bl_analysis*);  // rows of the workspace block
    bool zeroed;                           // whether the steps need the workspace zeroed
    bool blocks;                           // whether k > 1 goes through the block solves
    bool blocked_lu;                       // whether the blocked LU's factors take their own order
    void (*steps)(const bl_analysis*, const bl_factors*, double* B, double* X, bl_index k, double* work,
                  const Supernodes& L);
};

constexpr SolveKind kCholesky{cholesky_pair, square_rows, false, true, false, cholesky_steps};
constexpr SolveKind kLu{lu_pair, square_rows, false, true, true, lu_steps};
constexpr SolveKind kLeastSquares{qr_pair, extended_rows, true, false, false, least_squares_steps};
constexpr SolveKind kMinNorm{qr_pair, extended_rows, true, false, false, min_norm_steps};

// Right-hand sides per pass over the factors: measured on 3D grids, one pass for a hundred beats
// narrower blocks, whose rows stay nearer the cache but which read the factors more often. The values
// do not depend on it: each column is solved alone.
constexpr bl_index kBlockWidth = 128;
// The blocked LU's order keeps four sums and the forward solve's errors beside every row of the block
// (5 n doubles a right-hand side in all), so its blocks are narrower: 32 takes about the memory of the
// other kinds' 128, and on the 3D and 2D grids of bench/solve_many_ratios solved 100 right-hand sides
// in 0.85-0.95 of the time 16 took, reading the factors four times in place of seven.
constexpr bl_index kBlockedLuWidth = 32;

// The one frame: checks, one workspace for a block of up to kBlockWidth right-hand sides (and the
// partial sums of the transposed solve, or the sums of the blocked LU's order, and the supernodes where
// the record keeps none), the kind's steps over B block by block, and the release. B is written only by the
// last step of each block's solve, so a refusal leaves it as it came; a failure to obtain the workspace comes
// before any block.
int solve_frame(const SolveKind& kind, const bl_analysis* S, const bl_factors* N, double* B, bl_index k) {
    if (!kind.pair(S, N) || !B || k < 0) return bl_fail(BL_STATUS_INVALID, 0);
    if (k == 0) return 1;
    const bool blocks = kind.blocks && k > 1;
    // The blocked LU's factors take their own order, through supernodes found for the call when the
    // record keeps none (those always fit), so that the bits do not depend on what the record keeps.
    Supernodes L{N->supernode_starts, N->supernode_count, kind.blocked_lu && N->method == BL_METHOD_BLOCKED};
    if (L.starts && L.blocked_order) L.blocked_order = bl_blocked_lu_fits(N->lower, L.starts, L.count);
    if (blocks && L.starts && !L.blocked_order && !bl_supernodes_fit(N->lower, L.starts, L.count))
        return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index rows = kind.rows(S);
    // Rows of the workspace a right-hand side: its own, then four (the transposed solve's sums) or, in
    // the blocked LU's order, four a row.
    const int64_t per_column = rows + int64_t{4} + (L.blocked_order ? 4 * int64_t{rows} : 0);
    const int64_t room = BL_INDEX_MAX / per_column;
    if (room < 1) return bl_fail(BL_STATUS_TOO_LARGE, 0);
    const bl_index width =
        static_cast<bl_index>(std::min<int64_t>({k, L.blocked_order ? kBlockedLuWidth : kBlockWidth, room}));
    const int64_t found = (blocks || L.blocked_order) && !L.starts
                              ? (rows + int64_t{1}) * sizeof(bl_index) / sizeof(double) + 1
                              : 0;
    const int64_t size = per_column * block_stride(width) + found;
    if (size > BL_INDEX_MAX) return bl_fail(BL_STATUS_TOO_LARGE, 0);
    double* X = kind.zeroed ? bl_zero_array<double>(size) : bl_array<double>(size);
    if (!X) return 0;
    double* work = X + static_cast<size_t>(rows) * block_stride(width);
    if (found) {
        auto* starts = reinterpret_cast<bl_index*>(X + static_cast<size_t>(per_column) * block_stride(width));
        L.starts = starts;
        L.count = bl_supernode_starts(N->lower, starts);
        if (L.blocked_order) L.blocked_order = bl_blocked_lu_fits(N->lower, L.starts, L.count);
    }
    for (bl_index first = 0; first < k; first += width) {
        const bl_index count = std::min(width, k - first);
        kind.steps(S, N, B + static_cast<size_t>(first) * S->cols, X, count, work, L);
    }
    bl_mem_release(X);
    return 1;
}

}  // namespace

extern "C" {

int bl_cholesky_factors_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    return solve_frame(kCholesky, S, N, b, 1);
}

int bl_lu_factors_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    return solve_frame(kLu, S, N, b, 1);
}

int bl_qr_least_squares_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    return solve_frame(kLeastSquares, S, N, b, 1);
}

int bl_qr_min_norm_solve(const bl_analysis* S, const bl_factors* N, double* b) {
    return solve_frame(kMinNorm, S, N, b, 1);
}

int bl_cholesky_factors_solve_many(const bl_analysis* S, const bl_factors* N, double* B, bl_index k) {
    return solve_frame(kCholesky, S, N, B, k);
}

int bl_lu_factors_solve_many(const bl_analysis* S, const bl_factors* N, double* B, bl_index k) {
    return solve_frame(kLu, S, N, B, k);
}

}  // extern "C"
