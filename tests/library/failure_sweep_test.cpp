// Every allocating library operation with each of its allocation requests failing in turn: the failure
// value comes back with the reason out of memory, the inputs are as they were, and nothing is left live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cholesky/supernodal.h"
#include "counting_binding.h"
#include "graph_oracles.h"
#include "matrices.h"
#include "matrix_assertions.h"

namespace {

using namespace bl_test;

// What one run of an operation gave: whether it returned its failure value, a fingerprint of its result
// (compared with the unfailed run's), and whether the inputs it may write were left as required.
struct Outcome {
    bool failed = true;
    std::vector<double> result;
    bool inputs_kept = true;
};

// How an operation answers a failed allocation.
enum class OnFailure {
    fails,            // always its failure value
    may_succeed,      // its failure value, or the unfailed result when only a capacity trim (its own or an
                      // inner operation's) or a seeded shuffle failed
    always_succeeds,  // its only request is a final trim; the result stands with a larger capacity
};

struct SweepCase {
    std::string name;
    std::string failure_value;
    OnFailure on_failure;
    std::vector<const bl_matrix*> read_only;  // compared with copies after every run
    std::function<Outcome(bl_matrix* work)> run;
    // For an operation that works in place: a fresh copy of its input for each run, made before the
    // failure is armed so that only the operation's own requests are counted.
    std::function<Matrix()> prepare;
};

// ---- Fingerprints ---------------------------------------------------------------------------------

void append(std::vector<double>& out, const bl_index* p, bl_index n) {
    out.push_back(p ? n : -1);
    if (p) out.insert(out.end(), p, p + n);
}

void append(std::vector<double>& out, const bl_matrix* A) {
    if (!A) {
        out.push_back(-1);
        return;
    }
    const Dense D = to_dense(A);
    out.push_back(D.rows);
    out.push_back(D.cols);
    out.insert(out.end(), D.a.begin(), D.a.end());
}

Outcome matrix_outcome(bl_matrix* C) {
    Outcome o;
    o.failed = C == nullptr;
    append(o.result, C);
    bl_matrix_delete(C);
    return o;
}

Outcome index_outcome(bl_index* p, bl_index n) {
    Outcome o;
    o.failed = p == nullptr;
    append(o.result, p, n);
    bl_mem_release(p);
    return o;
}

// Which fields an analysis holds depends on its kind; every length here is the one its kind fills.
Outcome analysis_outcome(bl_analysis* S, const bl_matrix* A, char kind) {
    Outcome o;
    o.failed = S == nullptr;
    if (S) {
        const bl_index m = A->rows, n = A->cols;
        append(o.result, S->col_order, kind == 'c' ? 0 : n);
        if (kind == 'c') {
            append(o.result, S->perm_inv, n);
            append(o.result, S->tree_parent, n);
            append(o.result, S->col_starts, n + 1);
        } else if (kind == 'q') {
            append(o.result, S->perm_inv, S->rows_ext);
            append(o.result, S->tree_parent, n);
            append(o.result, S->col_starts, n);
            append(o.result, S->leftmost_col, m);
        }
        o.result.insert(o.result.end(), {static_cast<double>(S->rows_ext), S->nnz_l, S->nnz_u});
    }
    bl_analysis_delete(S);
    return o;
}

Outcome factors_outcome(bl_factors* N, bl_index pivots) {
    Outcome o;
    o.failed = N == nullptr;
    if (N) {
        append(o.result, N->lower);
        append(o.result, N->upper);
        append(o.result, N->pivot_inv, N->pivot_inv ? pivots : 0);
        if (N->betas) o.result.insert(o.result.end(), N->betas, N->betas + N->lower->cols);
    }
    bl_factors_delete(N);
    return o;
}

Outcome blocks_outcome(bl_blocks* D, bl_index m, bl_index n) {
    Outcome o;
    o.failed = D == nullptr;
    if (D) {
        append(o.result, D->row_perm, m);
        append(o.result, D->col_perm, n);
        append(o.result, D->row_bounds, D->block_count + 1);
        append(o.result, D->col_bounds, D->block_count + 1);
        append(o.result, D->coarse_rows, 5);
        append(o.result, D->coarse_cols, 5);
    }
    bl_blocks_delete(D);
    return o;
}

// A shuffled matching or decomposition differs from the unfailed one when only the shuffle failed;
// what every maximum matching shares is its size, and every decomposition its coarse and fine sizes.
Outcome matching_size_outcome(bl_index* match, const bl_matrix* A) {
    Outcome o;
    o.failed = match == nullptr;
    if (match) {
        bool consistent = true;
        double size = 0;
        for (bl_index i = 0; i < A->rows; ++i) {
            const bl_index j = match[i];
            if (j < 0) continue;
            consistent = consistent && match[A->rows + j] == i && has_entry(A, i, j);
            ++size;
        }
        o.result = {size, consistent ? 1.0 : 0.0};
    }
    bl_mem_release(match);
    return o;
}

Outcome block_sizes_outcome(bl_blocks* D) {
    Outcome o;
    o.failed = D == nullptr;
    if (D) {
        o.result.assign(D->coarse_rows, D->coarse_rows + 5);
        o.result.insert(o.result.end(), D->coarse_cols, D->coarse_cols + 5);
        o.result.push_back(D->block_count);
    }
    bl_blocks_delete(D);
    return o;
}

// A one-call solve writes b only on success.
Outcome solve_outcome(int ok, const std::vector<double>& x, const std::vector<double>& b) {
    Outcome o;
    o.failed = ok == 0;
    o.result = x;
    o.inputs_kept = ok != 0 || x == b;
    return o;
}

// ---- Inputs ---------------------------------------------------------------------------------------

struct Inputs {
    Matrix square = read_fixture("amgx12.mtx");    // 12-by-12, unsymmetric
    Matrix wide = read_fixture("fmm_row3x4.mtx");  // 3-by-4
    Matrix spd = read_fixture("isai_spd.mtx");     // 100-by-100, both triangles
    Matrix grid = laplacian_3d(5, 4, 4);           // dense enough for supernodes
    Matrix unsymmetric = read_fixture("ani1_nonsymm.mtx");
    Matrix tall = random_sparse(14, 6, 0.35, 11);
    Matrix short_wide = random_sparse(6, 14, 0.35, 12);
    Matrix square_pattern = random_sparse(12, 12, 0.1, 3, false);  // structurally singular
    Matrix tall_pattern = random_sparse(40, 12, 0.2, 5, false);
    Matrix wide_pattern = random_sparse(6, 14, 0.15, 5, false);
    Matrix rectangular_pattern = random_sparse(25, 18, 0.12, 4, false);
    Matrix dm_wide = random_sparse(10, 13, 0.12, 4), dm_tall = random_sparse(13, 10, 0.12, 2);
    Matrix diagonal = make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}});
    // Full 9-by-3 and 3-by-9 factors: 81 product entries from 27 + 27, so the product must grow.
    Matrix full_tall_pattern = full_matrix(9, 3, false), full_wide = full_matrix(3, 9, true);
    Matrix with_dense_row;  // a dense row, which the minimum degree sets aside
    // Two columns share a single row and one column is empty: structural rank 3 of 5.
    Matrix singular = make_matrix(5, 5, {{0, 0, 1}, {1, 1, 2}, {1, 2, 3}, {3, 3, 4}, {4, 3, 5}});
    Matrix with_repeats =
        make_matrix(4, 4, {{0, 0, 1}, {2, 0, 2}, {0, 0, 3}, {3, 1, 1}, {3, 1, -1}, {1, 2, 0}, {2, 3, 5}, {2, 3, 6}});
    Matrix band;  // full band: its LU columns nest, so the factorization keeps dense blocks
    Analysis lu_band;
    Matrix triplets;
    Matrix full_triplets;  // capacity equal to its entry count, so the next entry must grow it
    std::vector<bl_index> row_pinv, col_perm, spd_perm;
    Analysis grid_analysis;  // also an analysis of a pattern larger than grid_diagonal's
    Matrix grid_diagonal;
    Analysis spd_analysis, spd_natural, lu_analysis, qr_tall, qr_wide_t, lu_unsymmetric;
    bl_analysis lu_small_start;  // lu_unsymmetric with a starting capacity of 8: the factors must grow
    Matrix wide_transposed;
    Factors spd_factors, lu_factors, qr_tall_factors, qr_wide_t_factors;
    Matrix update_column;
    IndexArray tree[2], post[2];            // of the square matrix, without and with ata
    IndexArray rect_tree[2], rect_post[2];  // of the rectangular pattern

    Inputs() {
        triplets.reset(bl_matrix_new(0, 0, 1, 1, 1));
        for (const Entry& e : std::vector<Entry>{{2, 1, 1}, {0, 0, 2}, {2, 1, 3}, {4, 3, -1}, {1, 3, 7}})
            bl_triplet_add(triplets.get(), e.row, e.col, e.value);
        full_triplets = copy_matrix(triplets.get());
        bl_matrix_resize(full_triplets.get(), 0);
        for (bl_index k = 0; k < 12; ++k) {
            row_pinv.push_back((k * 5) % 12);
            col_perm.push_back(11 - k);
        }
        for (bl_index k = 0; k < spd->cols; ++k) spd_perm.push_back((k * 37) % spd->cols);
        spd_analysis.reset(bl_cholesky_analyze(1, spd.get()));
        grid_analysis.reset(bl_cholesky_analyze(1, grid.get()));
        std::vector<Entry> diagonal_entries;
        for (bl_index j = 0; j < grid->cols; ++j) diagonal_entries.push_back({j, j, 2.0});
        grid_diagonal = make_matrix(grid->rows, grid->cols, diagonal_entries);
        spd_natural.reset(bl_cholesky_analyze(0, spd.get()));
        lu_unsymmetric.reset(bl_qr_analyze(1, unsymmetric.get(), 0));
        if (lu_unsymmetric) {
            lu_small_start = *lu_unsymmetric;
            lu_small_start.nnz_l = lu_small_start.nnz_u = 8;
        }
        const Dense sparse_rows = to_dense(random_sparse(40, 30, 0.08, 6, false).get());
        Dense D(41, 30);
        for (bl_index j = 0; j < 30; ++j) {
            for (bl_index i = 0; i < 40; ++i) D.at(i, j) = sparse_rows.at(i, j);
            D.at(40, j) = 1;
        }
        with_dense_row = from_dense(D);
        lu_analysis.reset(bl_qr_analyze(1, square.get(), 0));
        std::vector<Entry> band_entries;
        for (bl_index j = 0; j < 16; ++j)
            for (bl_index i = std::max<bl_index>(0, j - 3); i <= std::min<bl_index>(15, j + 3); ++i)
                band_entries.push_back({i, j, i == j ? 1.0 : 1.0 / (2 + i + 2 * j)});
        band = make_matrix(16, 16, band_entries);
        lu_band.reset(bl_qr_analyze(0, band.get(), 0));
        qr_tall.reset(bl_qr_analyze(3, tall.get(), 1));
        wide_transposed.reset(bl_matrix_transpose(short_wide.get(), 1));
        qr_wide_t.reset(bl_qr_analyze(3, wide_transposed.get(), 1));
        spd_factors.reset(bl_cholesky_factor(spd.get(), spd_analysis.get()));
        lu_factors.reset(bl_lu_factor(square.get(), lu_analysis.get(), 0.1));
        qr_tall_factors.reset(bl_qr_factor(tall.get(), qr_tall.get()));
        qr_wide_t_factors.reset(bl_qr_factor(wide_transposed.get(), qr_wide_t.get()));
        std::vector<Entry> w;
        for (bl_index i = 0; i < spd->cols; i += 9) w.push_back({i, 0, 0.25});
        update_column = make_matrix(spd->cols, 1, w);
        for (int ata : {0, 1}) {
            tree[ata].reset(bl_elimination_tree(square.get(), ata));
            post[ata].reset(bl_postorder(tree[ata].get(), square->cols));
            rect_tree[ata].reset(bl_elimination_tree(rectangular_pattern.get(), ata));
            rect_post[ata].reset(bl_postorder(rect_tree[ata].get(), rectangular_pattern->cols));
        }
    }
};

std::string shape(const bl_matrix* M) { return std::to_string(M->rows) + "x" + std::to_string(M->cols); }

std::vector<double> ones_then(bl_index n, bl_index room) {
    std::vector<double> b(static_cast<size_t>(room), 0.0);
    for (bl_index i = 0; i < n; ++i) b[i] = 1.0 + 0.125 * i;
    return b;
}

std::vector<SweepCase> sweep_cases(const Inputs& in) {
    const bl_matrix* A = in.square.get();
    std::vector<SweepCase> cases;
    auto add = [&cases](std::string name, std::string value, OnFailure on_failure,
                        std::vector<const bl_matrix*> read_only, std::function<Outcome()> run) {
        cases.push_back({std::move(name), std::move(value), on_failure, std::move(read_only),
                         [run](bl_matrix*) { return run(); }, nullptr});
    };
    auto add_in_place = [&cases](std::string name, std::string value, OnFailure on_failure, const bl_matrix* original,
                                 std::function<Outcome(bl_matrix*)> run) {
        cases.push_back({std::move(name), std::move(value), on_failure, {original}, std::move(run), [original] {
                             return copy_matrix(original);
                         }});
    };
    const auto fails = OnFailure::fails, may_succeed = OnFailure::may_succeed;

    // Records and assembly.
    for (int triplet : {0, 1})
        add(triplet ? "matrix new, triplet" : "matrix new", "null", fails, {}, [triplet] {
            // Its arrays are not initialised, so only the sizes are compared.
            bl_matrix* C = bl_matrix_new(7, 5, 9, 1, triplet);
            Outcome o;
            o.failed = C == nullptr;
            if (C)
                o.result = {static_cast<double>(C->rows), static_cast<double>(C->cols), static_cast<double>(C->nzmax)};
            bl_matrix_delete(C);
            return o;
        });
    add_in_place("matrix resize growth", "0, capacity kept", fails, A, [A](bl_matrix* C) {
        Outcome o;
        o.failed = bl_matrix_resize(C, 2 * A->nzmax + 5) == 0;
        o.inputs_kept = !o.failed || same_matrix(C, A);
        append(o.result, C);
        return o;
    });
    add("blocks new", "null", fails, {}, [] { return blocks_outcome(bl_blocks_new(6, 4), 0, 0); });
    add("triplet compress", "null", fails, {in.triplets.get()},
        [&in] { return matrix_outcome(bl_triplet_compress(in.triplets.get())); });
    add_in_place("sum duplicates", "0", fails, in.with_repeats.get(), [&in](bl_matrix* C) {
        // A failed final trim still leaves the entries merged: the dense twin is the same either way.
        Outcome o;
        o.failed = bl_sum_duplicates(C) == 0;
        append(o.result, C);
        o.inputs_kept = max_abs_difference(to_dense(C), to_dense(in.with_repeats.get())) == 0;
        return o;
    });
    add_in_place("triplet add growth", "0, matrix kept", fails, in.full_triplets.get(), [&in](bl_matrix* T) {
        Outcome o;
        o.failed = bl_triplet_add(T, 9, 2, 4.5) == 0;
        o.inputs_kept = !o.failed || same_matrix(T, in.full_triplets.get());
        append(o.result, T);
        return o;
    });
    add("triplet load", "null", fails, {}, [] {
        static char text[] = "0 0 1\n3 2 -2\n1 1 4\n5 0 1e3\n2 2 2\n4 4 8\n0 3 .5\n";
        FILE* f = fmemopen(text, sizeof text - 1, "r");
        Outcome o = matrix_outcome(bl_triplet_load(f));
        std::fclose(f);
        return o;
    });
    add_in_place("drop zeros", "none: a failed trim leaves the count and the entries", OnFailure::always_succeeds,
                 in.with_repeats.get(), [](bl_matrix* C) {
                     Outcome o;
                     o.failed = bl_drop_zeros(C) < 0;
                     append(o.result, C);
                     return o;
                 });

    // Transpose, permutations, arithmetic.
    add("transpose", "null", fails, {A}, [A] { return matrix_outcome(bl_matrix_transpose(A, 1)); });
    add("permute", "null", fails, {A},
        [A, &in] { return matrix_outcome(bl_matrix_permute(A, in.row_pinv.data(), in.col_perm.data(), 1)); });
    add("symmetric permute", "null", fails, {in.spd.get()},
        [&in] { return matrix_outcome(bl_symmetric_permute(in.spd.get(), in.spd_perm.data(), 1)); });
    const bl_matrix* P = in.square_pattern.get();
    add("transpose of a pattern", "null", fails, {P}, [P] { return matrix_outcome(bl_matrix_transpose(P, 1)); });
    add("permute a pattern", "null", fails, {P},
        [P, &in] { return matrix_outcome(bl_matrix_permute(P, in.row_pinv.data(), in.col_perm.data(), 1)); });
    add("symmetric permute of a pattern", "null", fails, {P},
        [P, &in] { return matrix_outcome(bl_symmetric_permute(P, in.row_pinv.data(), 1)); });
    add("invert perm", "null", fails, {},
        [&in] { return index_outcome(bl_invert_perm(in.spd_perm.data(), in.spd->cols), in.spd->cols); });
    // The sum and the product end by trimming their capacity; a failed trim leaves the result whole.
    add("add", "null", may_succeed, {A}, [A] { return matrix_outcome(bl_matrix_add(A, A, 2.0, -0.5)); });
    add("add a pattern and values", "null", may_succeed, {P, A},
        [P, A] { return matrix_outcome(bl_matrix_add(P, A, 1.0, 2.0)); });
    add("multiply with growth", "null", may_succeed, {in.tall.get(), in.short_wide.get()},
        [&in] { return matrix_outcome(bl_matrix_multiply(in.tall.get(), in.short_wide.get())); });
    add("multiply a full pattern by full values, growing", "null", may_succeed,
        {in.full_tall_pattern.get(), in.full_wide.get()},
        [&in] { return matrix_outcome(bl_matrix_multiply(in.full_tall_pattern.get(), in.full_wide.get())); });

    // Trees and counts, of the square matrix and of a rectangular pattern.
    struct TreeInput {
        const bl_matrix* M;
        const IndexArray* tree;
        const IndexArray* post;
        const char* names[2];  // without and with ata
    };
    const TreeInput tree_inputs[] = {
        {A, in.tree, in.post, {" of A", " of A'A"}},
        {in.rectangular_pattern.get(),
         in.rect_tree,
         in.rect_post,
         {" of a rectangular pattern", " of a rectangular pattern, A'A"}},
    };
    for (const TreeInput& t : tree_inputs)
        for (int ata : {0, 1}) {
            const bl_matrix* M = t.M;
            add(std::string("elimination tree") + t.names[ata], "null", fails, {M},
                [M, ata] { return index_outcome(bl_elimination_tree(M, ata), M->cols); });
            add(std::string("column counts") + t.names[ata], "null", fails, {M}, [M, ata, t] {
                return index_outcome(bl_column_counts(M, t.tree[ata].get(), t.post[ata].get(), ata), M->cols);
            });
        }
    add("postorder", "null", fails, {},
        [&in] { return index_outcome(bl_postorder(in.spd_analysis->tree_parent, in.spd->cols), in.spd->cols); });

    // Orderings and decompositions.
    // Building the graph trims the capacity of the sum and of the filtered pattern; either trim may fail.
    for (const bl_matrix* M : {in.square.get(), in.spd.get(), in.with_dense_row.get()})
        for (bl_index order : {1, 2, 3})
            add("min degree code " + std::to_string(order) + " " + shape(M), "null", may_succeed, {M},
                [M, order] { return index_outcome(bl_min_degree(order, M), M->cols + 1); });
    // The wide pattern is matched through its transpose.
    for (const bl_matrix* M : {in.singular.get(), in.square_pattern.get(), in.wide_pattern.get(), in.diagonal.get()}) {
        add("max transversal seed 0 " + shape(M), "null", fails, {M},
            [M] { return index_outcome(bl_max_transversal(M, 0), M->rows + M->cols); });
        // A failed reversed or shuffled column order leaves the natural one.
        for (bl_index seed : {-1, 7})
            add("max transversal seed " + std::to_string(seed) + " " + shape(M), "null", may_succeed, {M},
                [M, seed] { return matching_size_outcome(bl_max_transversal(M, seed), M); });
    }
    add("random perm seed 7", "null", fails, {}, [] { return index_outcome(bl_random_perm(9, 7), 9); });
    add("random perm seed -1", "null", fails, {}, [] { return index_outcome(bl_random_perm(9, -1), 9); });
    add("strong components", "null, A restored", fails, {A}, [A] {
        // The operation flips and restores A's column pointers; the copy check covers the restoring.
        return blocks_outcome(bl_strong_components(const_cast<bl_matrix*>(A)), A->rows, 0);
    });
    // The square part is cut out by a filter whose final trim may fail.
    // Both end blocks and a square part with several blocks in the random ones, so every phase allocates.
    for (const bl_matrix* M : {in.singular.get(), in.wide.get(), in.dm_wide.get(), in.dm_tall.get()}) {
        add("dm decompose " + shape(M), "null", may_succeed, {M},
            [M] { return blocks_outcome(bl_dm_decompose(M, 0), M->rows, M->cols); });
        add("dm decompose seed 7 " + shape(M), "null", may_succeed, {M},
            [M] { return block_sizes_outcome(bl_dm_decompose(M, 7)); });
    }

    // Cholesky, QR and LU: the analyses order through the minimum degree and inherit its trims.
    const bl_matrix* spd = in.spd.get();
    for (bl_index order : {0, 1, 2, 3})
        add("cholesky analyze code " + std::to_string(order), "null", order == 0 ? fails : may_succeed, {spd},
            [spd, order] { return analysis_outcome(bl_cholesky_analyze(order, spd), spd, 'c'); });
    add("cholesky analyze with a permutation", "null", fails, {spd},
        [spd, &in] { return analysis_outcome(bl_cholesky_analyze_perm(spd, in.spd_perm.data()), spd, 'c'); });
    for (const bl_analysis* S : {in.spd_analysis.get(), in.spd_natural.get()})
        add(S == in.spd_natural.get() ? "cholesky factor, natural order" : "cholesky factor", "null", fails, {spd},
            [spd, S] { return factors_outcome(bl_cholesky_factor(spd, S), spd->cols); });
    // The supernodal method on its own, on the matrix bl_cholesky_factor gives it, and handing a
    // matrix whose factor leaves room unfilled to the column method, whose closing trim may fail.
    const bl_matrix* grid = in.grid.get();
    add("cholesky factor, supernodal", "null", fails, {spd},
        [spd, &in] { return factors_outcome(bl_cholesky_factor_supernodal(spd, in.spd_analysis.get()), spd->cols); });
    add("cholesky factor of a grid", "null", fails, {grid},
        [grid, &in] { return factors_outcome(bl_cholesky_factor(grid, in.grid_analysis.get()), grid->cols); });
    add("cholesky factor of a grid, two threads", "null", fails, {grid}, [grid, &in] {
        bl_set_threads(2);
        bl_factors* N = bl_cholesky_factor(grid, in.grid_analysis.get());
        bl_set_threads(1);
        return factors_outcome(N, grid->cols);
    });
    add("cholesky factor, supernodal, larger analysis", "null", may_succeed, {in.grid_diagonal.get()}, [&in] {
        return factors_outcome(bl_cholesky_factor_supernodal(in.grid_diagonal.get(), in.grid_analysis.get()),
                               in.grid->cols);
    });
    for (bl_index order : {0, 1})
        add("cholesky solve code " + std::to_string(order), "0, b kept", may_succeed, {spd}, [spd, order] {
            const std::vector<double> b = ones_then(spd->cols, spd->cols);
            std::vector<double> x = b;
            return solve_outcome(bl_cholesky_solve(order, spd, x.data()), x, b);
        });
    add_in_place("cholesky update", "0, L kept", fails, in.spd_factors->lower, [&in](bl_matrix* L) {
        Outcome o;
        o.failed = bl_cholesky_update(L, +1, in.update_column.get(), in.spd_analysis->tree_parent) == 0;
        o.inputs_kept = !o.failed || same_matrix(L, in.spd_factors->lower);
        append(o.result, L);
        return o;
    });

    for (const bl_matrix* M : {in.tall.get(), in.singular.get(), in.unsymmetric.get(), in.tall_pattern.get()})
        for (bl_index order : {0, 1, 2, 3}) {
            const std::string name = shape(M) + " code " + std::to_string(order);
            const OnFailure on_failure = order == 0 ? fails : may_succeed;
            add("qr analyze " + name, "null", on_failure, {M},
                [M, order] { return analysis_outcome(bl_qr_analyze(order, M, 1), M, 'q'); });
            add("lu analyze " + name, "null", on_failure, {M},
                [M, order] { return analysis_outcome(bl_qr_analyze(order, M, 0), M, 'l'); });
        }
    add("lu analyze with a column order", "null", fails, {A},
        [A, &in] { return analysis_outcome(bl_lu_analyze_perm(A, in.col_perm.data()), A, 'l'); });
    add("qr analyze with a column order", "null", fails, {in.tall.get()}, [&in] {
        const std::vector<bl_index> q = {5, 3, 1, 0, 2, 4};
        return analysis_outcome(bl_qr_analyze_perm(in.tall.get(), q.data()), in.tall.get(), 'q');
    });
    add("qr factor tall", "null", fails, {in.tall.get()},
        [&in] { return factors_outcome(bl_qr_factor(in.tall.get(), in.qr_tall.get()), 0); });
    add("qr factor of a wide matrix's transpose", "null", fails, {in.wide_transposed.get()},
        [&in] { return factors_outcome(bl_qr_factor(in.wide_transposed.get(), in.qr_wide_t.get()), 0); });
    for (const bl_matrix* M : {in.tall.get(), in.short_wide.get()})
        for (bl_index order : {0, 3})
            add("qr solve " + shape(M) + " code " + std::to_string(order), "0, b kept", may_succeed, {M}, [M, order] {
                const bl_index room = M->rows > M->cols ? M->rows : M->cols;
                const std::vector<double> b = ones_then(M->rows, room);
                std::vector<double> x = b;
                return solve_outcome(bl_qr_solve(order, M, x.data()), x, b);
            });
    // L and U end trimmed to their entry counts.
    add("lu factor", "null", may_succeed, {A},
        [A, &in] { return factors_outcome(bl_lu_factor(A, in.lu_analysis.get(), 0.1), A->rows); });
    // Memory for the dense blocks only speeds the updates up: without it the result is the same.
    add("lu factor of a band, whose columns nest", "null", may_succeed, {in.band.get()},
        [&in] { return factors_outcome(bl_lu_factor(in.band.get(), in.lu_band.get(), 1.0), in.band->rows); });
    const bl_matrix* U = in.unsymmetric.get();
    for (const bl_analysis* S : {static_cast<const bl_analysis*>(in.lu_unsymmetric.get()), &in.lu_small_start})
        add(S == &in.lu_small_start ? "lu factor growing from a capacity of 8" : "lu factor " + shape(U), "null",
            may_succeed, {U}, [U, S] { return factors_outcome(bl_lu_factor(U, S, 1.0), U->rows); });
    for (bl_index order : {0, 1, 3})
        add("lu solve code " + std::to_string(order), "0, b kept", may_succeed, {A}, [A, order] {
            const std::vector<double> b = ones_then(A->rows, A->rows);
            std::vector<double> x = b;
            return solve_outcome(bl_lu_solve(order, A, x.data(), 0.1), x, b);
        });

    // Solves with factors already made: the workspace is their only request.
    struct FactorsSolveCase {
        const char* name;
        int (*solve)(const bl_analysis*, const bl_factors*, double*);
        const bl_analysis* S;
        const bl_factors* N;
        bl_index rhs, room;
    };
    const bl_index tall_m = in.tall->rows, short_n = in.short_wide->cols;
    for (const FactorsSolveCase& c : std::vector<FactorsSolveCase>{
             {"cholesky factors solve", bl_cholesky_factors_solve, in.spd_analysis.get(), in.spd_factors.get(),
              spd->cols, spd->cols},
             {"lu factors solve", bl_lu_factors_solve, in.lu_analysis.get(), in.lu_factors.get(), A->rows, A->rows},
             {"qr least squares solve", bl_qr_least_squares_solve, in.qr_tall.get(), in.qr_tall_factors.get(), tall_m,
              tall_m},
             {"qr min norm solve", bl_qr_min_norm_solve, in.qr_wide_t.get(), in.qr_wide_t_factors.get(),
              in.short_wide->rows, short_n},
             // Three right-hand sides at once, of the order's length each.
             {"cholesky factors solve of many",
              [](const bl_analysis*S, const bl_factors*N, double*B) {
                  return bl_cholesky_factors_solve_many(S, N, B, 3);
              },
              in.spd_analysis.get(), in.spd_factors.get(), 3 * spd->cols, 3 * spd->cols},
             {"lu factors solve of many",
              [](const bl_analysis*S, const bl_factors*N, double*B) { return bl_lu_factors_solve_many(S, N, B, 3); },
              in.lu_analysis.get(), in.lu_factors.get(), 3 * A->rows, 3 * A->rows}})
        add(c.name, "0, b kept", fails, {c.N->lower}, [c] {
            const std::vector<double> b = ones_then(c.rhs, c.room);
            std::vector<double> x = b;
            return solve_outcome(c.solve(c.S, c.N, x.data()), x, b);
        });
    return cases;
}

TEST(FailureSweep, EveryAllocationFailureOfEveryOperationGivesItsFailureValueKeepsInputsAndLeaksNothing) {
    const Inputs in;
    ASSERT_TRUE(in.spd_analysis && in.spd_natural && in.lu_analysis && in.lu_band && in.lu_unsymmetric && in.qr_tall &&
                in.qr_wide_t && in.spd_factors && in.lu_factors && in.qr_tall_factors && in.qr_wide_t_factors &&
                in.post[0] && in.post[1] && in.rect_post[0] && in.rect_post[1]);
    long operations = 0, failure_points = 0;
    for (const SweepCase& c : sweep_cases(in)) {
        SCOPED_TRACE(c.name + " (failure value: " + c.failure_value + ")");
        std::vector<Matrix> copies;
        for (const bl_matrix* M : c.read_only) copies.push_back(copy_matrix(M));
        std::vector<double> unfailed;
        sweep_allocation_failures([&](long k) {
            // The sweep arms the failure before calling; it is disarmed for the copy and armed again.
            reset_allocations();
            Matrix work = c.prepare ? c.prepare() : nullptr;
            if (k == 0) reset_allocations();
            else fail_allocation(k);
            bl_clear_status();
            const Outcome o = c.run(work.get());
            for (size_t i = 0; i < copies.size(); ++i)
                EXPECT_SAME_MATRIX(c.read_only[i], copies[i].get()) << "input " << i << ", request " << k;
            EXPECT_TRUE(o.inputs_kept) << "request " << k;
            if (k == 0) {
                EXPECT_FALSE(o.failed) << "the unfailed run failed";
                unfailed = o.result;
                return;
            }
            ++failure_points;
            if (c.on_failure == OnFailure::fails || (o.failed && c.on_failure == OnFailure::may_succeed)) {
                EXPECT_TRUE(o.failed) << "succeeded with request " << k << " failing";
                EXPECT_EQ(bl_last_status(), BL_STATUS_OUT_OF_MEMORY) << "request " << k;
                return;
            }
            EXPECT_FALSE(o.failed) << "request " << k;
            EXPECT_EQ(o.result, unfailed) << "request " << k;
        });
        if (testing::Test::HasFailure()) return;
        ++operations;
    }
    std::printf("swept %ld operation cases over %ld failure points\n", operations, failure_points);
    testing::Test::RecordProperty("operations", static_cast<int>(operations));
    testing::Test::RecordProperty("failure_points", static_cast<int>(failure_points));
}

}  // namespace
