/* Brellis: the public interface of the sparse-matrix library (records and every operation). */
#ifndef BRELLIS_H
#define BRELLIS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Conventions that hold for every operation below:
 * - A returned record or array belongs to the caller and is freed with the matching delete operation
 *   (arrays with bl_mem_release); a pointer to const is borrowed and never changed.
 * - Failure is reported by the result (null, a 0 flag, or -1 where 0 is a legitimate result) and its
 *   reason by bl_last_status.
 * - An analysis or factors of another kind than the operation takes are refused (BL_STATUS_INVALID).
 * - Pointer arguments and the form of matrices are tested; index ranges and permutations are trusted.
 * - A null permutation argument stands for the identity. */

/* Every index, count, size, pointer offset and permutation entry: the width of the host's sparse indices. */
typedef int32_t bl_index;

#define BL_INDEX_MAX INT32_MAX

/* ---- Failure reasons ------------------------------------------------------------------------------
 * Every failing operation records why in a status of the calling thread, beside its failure result; a
 * successful operation leaves the status as it was, so it tells the reason of the thread's most recent
 * failure. Work an operation shares out among threads reports back to the calling thread. */
typedef enum bl_status {
    BL_STATUS_OK = 0,
    BL_STATUS_OUT_OF_MEMORY,         /* an allocation was refused */
    BL_STATUS_NOT_POSITIVE_DEFINITE, /* a Cholesky pivot was zero or negative */
    BL_STATUS_SINGULAR,              /* a column had no nonzero pivot */
    BL_STATUS_NOT_FINITE,            /* a pivot was a NaN or infinite */
    BL_STATUS_TOO_LARGE,             /* a size beyond what the library's arrays can hold */
    BL_STATUS_INVALID,               /* invalid arguments, or records of another kind or size */
    BL_STATUS_INTERRUPTED            /* the progress callback asked to stop */
} bl_status;
bl_status bl_last_status(void); /* the reason of the calling thread's most recent failure, or OK */
void bl_clear_status(void);     /* back to OK, for a caller that wants to start afresh */
/* Short lower-case words for s ("out of memory", "singular", ...); "unknown status" outside the enum. */
const char* bl_status_text(bl_status s);

/* ---- Progress ------------------------------------------------------------------------------------
 * A factorization started on a thread that has set a callback calls it from that thread only, at most
 * about five times a second, with the fraction of its work done (of bl_analysis_flops for Cholesky,
 * of the columns for LU and QR). A nonzero return stops the factorization, which frees everything and
 * returns null with BL_STATUS_INTERRUPTED. A null fn turns it off; the setting is per thread. */
typedef int (*bl_progress_fn)(double fraction_done, void* user);
void bl_set_progress(bl_progress_fn fn, void* user);

/* What made an analysis or a factorization; operations refuse records of another kind. */
typedef enum bl_kind { BL_KIND_NONE = 0, BL_KIND_CHOLESKY, BL_KIND_LU, BL_KIND_QR } bl_kind;
typedef enum bl_method { BL_METHOD_COLUMNS = 0, BL_METHOD_SUPERNODAL, BL_METHOD_BLOCKED } bl_method;

/* A sparse matrix of doubles in one of two forms, told apart by triplet_nnz alone.
 * Compressed-column form (triplet_nnz == -1): colptr holds cols+1 pointers, colptr[0] == 0 and
 *   colptr[cols] is the entry count; the entries of column j are rowind/values[colptr[j] .. colptr[j+1]-1].
 * Triplet form (triplet_nnz >= 0): entry k is (rowind[k], colptr[k], values[k]) for k < triplet_nnz;
 *   rows and cols grow to cover the indices added.
 * nzmax is the capacity of rowind and values (and of colptr in triplet form); the entry count never
 * exceeds it. values == null makes the matrix a pattern. Row order within a column is not implied.
 * A matrix made by bl_matrix_new owns its arrays; a host view (the plug-in layer) only borrows them.
 * Graph searches mark column j by storing -colptr[j]-2 (see bl_depth_first) and restore it before
 * the operation that started them returns. */
typedef struct bl_matrix {
    bl_index nzmax;
    bl_index rows;
    bl_index cols;
    bl_index* colptr;
    bl_index* rowind;
    double* values;
    bl_index triplet_nnz;
} bl_matrix;

/* The result of a symbolic analysis; obtained zeroed, so fields a kind does not fill stay null or 0.
 *                 Cholesky                      LU                      QR
 * perm_inv        inverse fill permutation (n)  -                       row permutation (m+n; rows_ext used)
 * col_order       -                             column order (n)        column order (n)
 * tree_parent     elimination tree (n)          -                       tree of C'C (n)
 * col_starts      column pointers of L (n+1)    -                       entries of each row of R (n)
 * leftmost_col    -                             -                       leftmost column of each row (m)
 * rows_ext        0                             0                       m plus the fictitious rows
 * nnz_l, nnz_u    entries of L (both)           starting capacities     entries of V, of R
 * rows, cols      the dimensions of the analysed matrix (every kind); a factorization refuses a matrix
 *                 of other dimensions, since the arrays above are sized by them                      */
typedef struct bl_analysis {
    bl_index* perm_inv;
    bl_index* col_order;
    bl_index* tree_parent;
    bl_index* col_starts;
    bl_index* leftmost_col;
    bl_index rows_ext;
    double nnz_l;
    double nnz_u;
    bl_index rows;
    bl_index cols;
    bl_kind kind;     /* the analysis that made it: Cholesky, LU or QR */
    bl_method method; /* BL_METHOD_COLUMNS for every analysis */
} bl_analysis;

/* The result of a numeric factorization; owns both matrices. Cholesky: lower = L. LU: lower = L (unit,
 * diagonal first), upper = U (diagonal last), pivot_inv = row i of A is row pivot_inv[i] of P*A.
 * QR: lower = V (Householder vectors), upper = R, betas = the scalar of each reflection.
 * col_order: LU only, set by methods whose pivoting may change the analysis' column order (column k
 * of P*A*Q is column col_order[k] of A); null when the factors follow the analysis' col_order. */
typedef struct bl_factors {
    bl_matrix* lower;
    bl_matrix* upper;
    bl_index* pivot_inv;
    double* betas;
    bl_kind kind;     /* the factorization that made it */
    bl_method method; /* column by column, by supernodes, or blocked */
    bl_index* col_order;
    /* The supernodes of L, kept for the solves of many right-hand sides (see bl_factors_find_supernodes):
     * supernode s holds columns supernode_starts[s] .. supernode_starts[s+1]-1, supernode_count+1 starts.
     * Set by the supernodal Cholesky and the blocked LU; null and 0 in a record without them, which the
     * solves serve as well. Owned by the record and freed with it. */
    bl_index supernode_count;
    bl_index* supernode_starts;
} bl_factors;

/* The result of a block decomposition. Fine block b covers permuted rows row_bounds[b] .. row_bounds[b+1]-1
 * and permuted columns col_bounds[b] .. col_bounds[b+1]-1; block_count+1 bounds are meaningful.
 * coarse_rows/coarse_cols: the boundaries of the four coarse blocks of the block decomposition.
 * Strong components fill row_perm, row_bounds and block_count only. */
typedef struct bl_blocks {
    bl_index* row_perm;
    bl_index* col_perm;
    bl_index* row_bounds;
    bl_index* col_bounds;
    bl_index block_count;
    bl_index coarse_rows[5];
    bl_index coarse_cols[5];
} bl_blocks;

/* ---- Memory: the only way library memory is obtained and returned ---------------------------------
 * A count of 0 or less is served as one element, so null always means failure (BL_STATUS_OUT_OF_MEMORY);
 * a byte count above bl_mem_max_bytes fails with BL_STATUS_TOO_LARGE. Counts are bl_index, so no array
 * holds more than BL_INDEX_MAX elements. */
size_t bl_mem_max_bytes(void); /* 2^32-1 in the plug-ins (the host's sizes); the address space's otherwise */
void* bl_mem_alloc(bl_index n, size_t size);      /* contents undefined */
void* bl_mem_zero_alloc(bl_index n, size_t size); /* zeroed */
void* bl_mem_release(void* p);                    /* frees p (null allowed); returns null */
/* Resizes p to max(n,1)*size bytes. On success *ok = 1 and the new block is returned; on failure
 * *ok = 0 and p itself is returned, untouched and still the caller's. A null ok resizes nothing and
 * returns p. */
void* bl_mem_resize(void* p, bl_index n, size_t size, int* ok);

/* ---- Records ------------------------------------------------------------------------------------- */
/* New m-by-n matrix of capacity max(nzmax,1); values only if values != 0; triplet form if triplet != 0.
 * The arrays are not initialised. Null on failure. */
bl_matrix* bl_matrix_new(bl_index m, bl_index n, bl_index nzmax, int values, int triplet);
/* Sets the capacity to nzmax, or to the entry count when nzmax <= 0. 1 on success, 0 on failure
 * (nzmax then unchanged and never above the capacity of any array). */
int bl_matrix_resize(bl_matrix* A, bl_index nzmax);
bl_matrix* bl_matrix_delete(bl_matrix* A);    /* null allowed; returns null */
bl_factors* bl_factors_delete(bl_factors* N); /* also deletes lower and upper */
bl_analysis* bl_analysis_delete(bl_analysis* S);
/* New zeroed decomposition record with row_perm (m), row_bounds (m+6), col_perm (n), col_bounds (n+6). */
bl_blocks* bl_blocks_new(bl_index m, bl_index n);
bl_blocks* bl_blocks_delete(bl_blocks* D);

/* Finishing: free the workspaces (null allowed) and return the result if ok, else free it and return null. */
bl_matrix* bl_finish_matrix(bl_matrix* C, void* w, void* x, int ok);
bl_index* bl_finish_index(bl_index* p, bl_matrix* C, void* w, int ok);
bl_factors* bl_finish_factors(bl_factors* N, bl_matrix* C, void* w, void* x, int ok);
bl_blocks* bl_finish_blocks(bl_blocks* D, bl_matrix* C, void* w, int ok);

/* The flop count of a factorization with S, for progress and reports. Cholesky: the sum of the squared
 * column counts of L; LU: an estimate from the starting capacities; -1 when unknown (QR, null). */
double bl_analysis_flops(const bl_analysis* S);

/* ---- Dense triangular solves, in place ----------------------------------------------------------
 * G is compressed-column with values, of order n = cols; the diagonal is the first entry of each
 * column (lower) or the last (upper), found by position. x holds b on entry and the solution on return.
 * 1 when solved; 0 (x untouched) when G or x is null, or G is not compressed-column or is a pattern.
 * An empty column counts as a zero diagonal: its component is divided by zero (IEEE infinities/NaNs).
 * Order of operations: the two non-transposed solves update every component in the plain order. The
 * transposed solves gather a column of 8 or more off-diagonal entries into four partial sums (entry k
 * of the column into sum k mod 4, sum 0 starting from x[j]), added as (s0 + s1) + (s2 + s3) before the
 * division; shorter columns, and columns holding row j itself, are gathered in the plain order. The
 * order is the same on every machine. */
int bl_lower_solve(const bl_matrix* L, double* x);           /* L x = b */
int bl_lower_transpose_solve(const bl_matrix* L, double* x); /* L'x = b */
int bl_upper_solve(const bl_matrix* U, double* x);           /* U x = b */
int bl_upper_transpose_solve(const bl_matrix* U, double* x); /* U'x = b */

/* ---- Sparse right-hand side -----------------------------------------------------------------------
 * Depth-first search from the unmarked node j in the graph of G (edge j -> i for each entry i of column
 * pinv[j], or column j without pinv). Finished nodes are stored downward from xi[top-1]; marks (flipped
 * colptr entries) are left for the caller. Returns the new top, or -1 for a null or triplet G, xi or pstack.
 */
bl_index bl_depth_first(bl_index j, bl_matrix* G, bl_index top, bl_index* xi, bl_index* pstack,
                        const bl_index* pinv);
/* Nodes reachable from the entries of B(:,k), in topological order, as xi[top .. n-1]; xi has 2n entries.
 * G's colptr is restored on return. -1 on invalid arguments (null, triplet form, G not square,
 * B with more rows than G has columns, k not a column of B). */
bl_index bl_solution_pattern(bl_matrix* G, const bl_matrix* B, bl_index k, bl_index* xi,
                             const bl_index* pinv);
/* Solves G x = B(:,k) for lower (lo != 0) or upper (lo == 0) triangular G; the solution is x[xi[p]] for
 * p = top .. n-1 and zero elsewhere (the rest of x is not touched). Returns top; -1 as above, and
 * for a G or B without values. */
bl_index bl_sparse_solve(bl_matrix* G, const bl_matrix* B, bl_index k, bl_index* xi, double* x,
                         const bl_index* pinv, int lo);

/* ---- Assembly and compression ---------------------------------------------------------------------- */
/* p[0..n] = column pointers from the counts c[0..n-1]; c becomes a copy of p[0..n-1]. Returns the total
 * as a double, -1 if p or c is null or n is negative (nothing written). */
double bl_prefix_sum(bl_index* p, bl_index* c, bl_index n);
/* Appends entry (i,j,x) to a triplet matrix, doubling the capacity when full. 1, or 0 (T unchanged). */
int bl_triplet_add(bl_matrix* T, bl_index i, bl_index j, double x);
/* New compressed-column copy of a triplet matrix, entries in triplet order within each column. */
bl_matrix* bl_triplet_compress(const bl_matrix* T);
/* Merges repeated rows within each column in place and trims the capacity. 1, or 0. */
int bl_sum_duplicates(bl_matrix* A);

/* ---- Entry filtering -------------------------------------------------------------------------------
 * keep(i, j, value or 1 for a pattern, other) returns nonzero to keep the entry. The filters work in
 * place, trim the capacity, and return the number of entries kept, or -1. */
typedef int (*bl_keep_fn)(bl_index i, bl_index j, double a, void* other);
bl_index bl_filter_entries(bl_matrix* A, bl_keep_fn keep, void* other);
bl_index bl_drop_zeros(bl_matrix* A);
bl_index bl_drop_small(bl_matrix* A, double tol); /* keeps tol < |a| */

/* ---- Transpose and permutations --------------------------------------------------------------------
 * p lists old positions in new order; pinv maps old to new. Results carry values only when the flag is
 * set and the input has them. */
bl_matrix* bl_matrix_transpose(const bl_matrix* A, int values); /* A', columns sorted */
bl_matrix* bl_matrix_permute(const bl_matrix* A, const bl_index* pinv, const bl_index* q,
                             int values); /* P*A*Q */
bl_matrix* bl_symmetric_permute(const bl_matrix* A, const bl_index* pinv,
                                int values);             /* upper triangle of P*A*P' */
bl_index* bl_invert_perm(const bl_index* p, bl_index n); /* null for a null p */
int bl_permute_vector(const bl_index* p, const double* b, double* x, bl_index n);   /* x = b(p) */
int bl_unpermute_vector(const bl_index* p, const double* b, double* x, bl_index n); /* x(p) = b */

/* ---- Sparse arithmetic ----------------------------------------------------------------------------- */
/* Scatters beta*A(:,j) into the accumulator x (null for the pattern only), appending new rows to C at nz.
 * Returns the new entry count of C, or -1. */
bl_index bl_scatter_column(const bl_matrix* A, bl_index j, double beta, bl_index* w, double* x, bl_index mark,
                           bl_matrix* C, bl_index nz);
bl_matrix* bl_matrix_add(const bl_matrix* A, const bl_matrix* B, double alpha, double beta);
bl_matrix* bl_matrix_multiply(const bl_matrix* A, const bl_matrix* B);
int bl_matvec_accumulate(const bl_matrix* A, const double* x, double* y); /* y += A*x */
double bl_matrix_norm1(const bl_matrix* A); /* -1 for null, triplet or pattern */

/* ---- Text input and printing ---------------------------------------------------------------------- */
/* Reads "row column value" triples (0-based) until the first entry that cannot be read whole. */
bl_matrix* bl_triplet_load(FILE* f);
/* Prints the banner and the matrix (brief: at most 22 entries). 1, or 0 (after "(null)") for null. */
int bl_matrix_print(const bl_matrix* A, int brief);

/* ---- Elimination tree, postorder, column counts --------------------------------------------------- */
/* New array: the parent of each column in the elimination tree of A (given by its upper triangle), or
 * of A'A when ata != 0 (without forming A'A); -1 for roots. Null for a null or triplet A. */
bl_index* bl_elimination_tree(const bl_matrix* A, int ata);
/* New array: a postorder of the forest (roots and children in increasing order). Null for null parent. */
bl_index* bl_postorder(const bl_index* parent, bl_index n);
/* Postorders the tree of j given as child lists (head is consumed) into post from position k; returns the
 * next free position, or -1. */
bl_index bl_tree_dfs(bl_index j, bl_index k, bl_index* head, const bl_index* next, bl_index* post,
                     bl_index* stack);
/* New array: the entries of each column of the Cholesky factor of A (upper triangle), or of A'A when
 * ata != 0, from the tree and postorder computed for the same choice. Null on failure. The tree and the
 * postorder are trusted to be A's (n = cols entries each): arrays of another order are not detected. */
bl_index* bl_column_counts(const bl_matrix* A, const bl_index* parent, const bl_index* post, int ata);
/* Whether node j is a leaf of the row subtree of i (*jleaf: 0 no, 1 first leaf, 2 later leaf); returns i
 * for a first leaf, the least common ancestor with the previous leaf for a later one, -1 otherwise. */
bl_index bl_leaf_test(bl_index i, bl_index j, const bl_index* first, bl_index* maxfirst, bl_index* prevleaf,
                      bl_index* ancestor, int* jleaf);
/* Links every row of A into the list of its first column in postorder, inside the counts' workspace w. */
void bl_ata_row_lists(const bl_matrix* AT, const bl_index* post, bl_index* w, bl_index** head,
                      bl_index** next);

/* ---- Cholesky ----------------------------------------------------------------------------------------
 * Ordering codes (all analyses and solvers): 0 natural; 1 A+A' (A'A if not square); 2 A'A without dense
 * rows; 3 A'A. Only the upper triangle of A is read. */
/* New analysis: the fill-reducing permutation, the elimination tree and the exact column pointers of L.
 * Null on failure (also for a nonzero code the ordering cannot serve). */
bl_analysis* bl_cholesky_analyze(bl_index order, const bl_matrix* A);
/* The same analysis for the caller's permutation p (P*A*P'; A->cols entries, null for the natural order).
 * Null also when p is not a permutation of 0 .. n-1. */
bl_analysis* bl_cholesky_analyze_perm(const bl_matrix* A, const bl_index* p);
/* New factorization with lower = L, P*A*P' = L*L'. Null when A is not positive definite, has no values,
 * does not fit the analysis, or memory runs out. */
bl_factors* bl_cholesky_factor(const bl_matrix* A, const bl_analysis* S);
/* The pattern of row k of L (columns j < k) as s[top .. n-1], from the tree; w (n entries, all >= 0) is
 * restored. -1 for invalid arguments or a tree that does not belong to A. */
bl_index bl_row_pattern(const bl_matrix* A, bl_index k, const bl_index* parent, bl_index* s, bl_index* w);
/* Solves A x = b for a square A; b replaced by x. 1, or 0 with b unchanged (also for a rectangular A). */
int bl_cholesky_solve(bl_index order, const bl_matrix* A, double* b);
/* L L' +/- w w' with w = C(:,0); sigma +1 updates, -1 downdates. 1 if still positive definite. */
int bl_cholesky_update(bl_matrix* L, int sigma, const bl_matrix* C, const bl_index* parent);

/* ---- LU ----------------------------------------------------------------------------------------------- */
/* New factorization P*A*Q = L*U of a square A with the column order of an LU analysis, column by
 * column; the pivot is the largest candidate, or the diagonal when it is nonzero and at least tol times
 * that. Null when A is singular, a pattern or not square, or memory runs out. */
bl_factors* bl_lu_factor(const bl_matrix* A, const bl_analysis* S, double tol);
/* New LU analysis: the column order for ordering code `order` (none for 0) and starting capacities of L
 * and U. Null for a null or triplet A, an unknown code, or no memory. */
bl_analysis* bl_lu_analyze(bl_index order, const bl_matrix* A);
/* The blocked LU: the same analysis and record as bl_lu_factor (L, U, pivot_inv, and col_order, the
 * column order it ends with), solved by bl_lu_factors_solve. For a mesh large enough that its fronts
 * pay (order 1000 and up with at least 4 entries a column, or order 500 and up with at least 6) whose
 * pattern is near enough symmetric (A+A' holds at most 1.5 times A's entries), a multifrontal method:
 * the order is followed by
 * a postorder of the elimination tree of A+A', and every front, a dense square block over supernodes
 * of that tree, eliminates its fully summed columns in turn. Otherwise it returns what bl_lu_factor
 * returns (col_order null).
 * Pivot rule of the fronts, with t = tol taken within [0, 1] (a NaN as 1): the candidates for column j
 * are the front's fully summed rows not yet pivots; a candidate qualifies when it is nonzero and its
 * magnitude is at least t times the largest magnitude of the whole active column j (every row of the
 * front, fully summed or not). The diagonal (the row of A of the same index as the column) is taken
 * when it qualifies; else the largest candidate (the first of equal magnitudes) when it qualifies; a
 * zero pivot is never taken. A column with no qualifying candidate, and its diagonal row, pass to the
 * parent front; a root front holds every remaining row and column, so a column left there without a
 * pivot makes the matrix singular: null. Null also as for bl_lu_factor.
 * Deterministic: the same bytes on every run and machine and for every thread count, with the
 * built-in dense kernels of any vector width. */
bl_factors* bl_lu_factor_blocked(const bl_matrix* A, const bl_analysis* S, double tol);
/* Solves A x = b for a square A; b replaced by x. 1, or 0 with b unchanged. */
int bl_lu_solve(bl_index order, const bl_matrix* A, double* b, double tol);

/* ---- QR ----------------------------------------------------------------------------------------------- */
/* New analysis: for QR (qr != 0) the column order, the tree of A'A, the exact entry counts of V and R and
 * the row permutation with fictitious rows; for LU (qr == 0) that of bl_lu_analyze. */
bl_analysis* bl_qr_analyze(bl_index order, const bl_matrix* A, int qr);
/* Fills the row permutation, leftmost columns, rows_ext and nnz_l of a QR analysis. 1, or 0. */
int bl_qr_row_counts(const bl_matrix* C, bl_analysis* S);
/* The LU and QR analyses for the caller's column order q (A->cols entries, null for the natural order).
 * Null also when q is not a permutation of 0 .. n-1. */
bl_analysis* bl_lu_analyze_perm(const bl_matrix* A, const bl_index* q);
bl_analysis* bl_qr_analyze_perm(const bl_matrix* A, const bl_index* q);
/* Overwrites x with the Householder vector v and sets *beta so that (I - beta v v') x = s e1; returns s,
 * or -1 for null arguments. */
double bl_householder(double* x, double* beta, bl_index n);
/* x = (I - beta v v') x with v = V(:,i). 1, or 0. */
int bl_householder_apply(const bl_matrix* V, bl_index i, double beta, double* x);
/* New factorization: lower = V, upper = R, betas, with the reflections taking P*A*Q to R. Null on failure,
 * also when the analysis does not belong to A. */
bl_factors* bl_qr_factor(const bl_matrix* A, const bl_analysis* S);
/* Least squares (m >= n) or minimum norm (m < n); b has max(m,n) entries. 1 or 0. */
int bl_qr_solve(bl_index order, const bl_matrix* A, double* b);

/* ---- Solves with an analysis and factors already computed ------------------------------------------
 * S and N come from one analysis and one factorization of the same matrix, and are not changed, so one
 * factorization serves any number of right-hand sides. b is replaced by the solution. 1, or 0 with b
 * unchanged when an argument is null, S or N is of another kind, their dimensions disagree, or the
 * workspace (one dense vector) cannot be allocated. The one-call solvers above end in these. */
/* S from bl_cholesky_analyze, N from bl_cholesky_factor; b has n entries. */
int bl_cholesky_factors_solve(const bl_analysis* S, const bl_factors* N, double* b);
/* S from an LU analysis of a square A, N from bl_lu_factor or bl_lu_factor_blocked; b has n entries.
 * The column order is N's col_order when set, else S's. Factors of the column method (method
 * BL_METHOD_COLUMNS) are solved by bl_lower_solve and bl_upper_solve. Factors of the blocked LU
 * (BL_METHOD_BLOCKED, with their supernodes, whose first columns hold the supernode's own columns first)
 * are solved in an order that rounds less, the same on every machine: forward, supernode by supernode,
 * each row takes one sum of the supernode's terms (columns increasing), subtracted with the rounding
 * error of the subtraction kept beside the row and added to it before its division; backward, from the
 * last column, column j's terms go to sum (j mod 4) of their rows, and row j loses (s0 + s1) + (s2 + s3)
 * before its division by U's last entry. */
int bl_lu_factors_solve(const bl_analysis* S, const bl_factors* N, double* b);
/* Many right-hand sides in one call: B is n-by-k, column-major with leading dimension n, and is replaced
 * by the solutions. Each column is bit-identical to the one-vector solve above of that column (the same
 * operations in the same order, whatever k); one pass over the factors serves a block of columns, the
 * forward solve supernode by supernode (N's kept ones, or found for the call when N keeps none) as
 * dense products on the block. 1, or 0 with B unchanged (also for k < 0, and for supernodes that do not
 * fit L's column lengths; k = 0 solves nothing). */
int bl_cholesky_factors_solve_many(const bl_analysis* S, const bl_factors* N, double* B, bl_index k);
int bl_lu_factors_solve_many(const bl_analysis* S, const bl_factors* N, double* B, bl_index k);
/* Finds the supernodes of N's lower factor from its pattern alone and keeps them in N (replacing any it
 * held), in one pass over the pattern: maximal runs of columns c0 .. c1-1 in which every column j holds
 * its own row first, then rows j+1 .. c1-1, then the same rows below the run in the same order, all of
 * them at or past c1. A column that belongs to no longer run is a supernode of its own. 1, or 0 with N
 * unchanged when N or its lower factor is null or not compressed-column, or on a memory failure. */
int bl_factors_find_supernodes(bl_factors* N);
/* S and N: the QR analysis and factors of an m-by-n A with m >= n. b has m entries; the least-squares
 * solution fills its first n and entries n .. m-1 are kept. */
int bl_qr_least_squares_solve(const bl_analysis* S, const bl_factors* N, double* b);
/* S and N: the QR analysis and factors of A' for an m-by-n A with m <= n (so S->rows = n, S->cols = m).
 * b has n entries, the right-hand side in its first m; it receives the minimum-norm solution of A x = b. */
int bl_qr_min_norm_solve(const bl_analysis* S, const bl_factors* N, double* b);

/* ---- Orderings and decompositions ----------------------------------------------------------------- */
/* n+1 entries: a fill-reducing order of the columns, then n. Null for code 0 or an unknown code. */
bl_index* bl_min_degree(bl_index order, const bl_matrix* A);
#ifdef BRELLIS_WITH_METIS
/* Only in standalone builds with METIS: the nested dissection order of A+A' (A'A if not square) without
 * its diagonal, n entries (old positions in new order; free with bl_mem_release). Null on failure. */
bl_index* bl_metis_order(const bl_matrix* A);
#endif
/* The mark to use next: mark itself while mark + bound fits, else 2 after resetting every live mark to 1. */
bl_index bl_mark_reset(bl_index mark, bl_index bound, bl_index* work_mark, bl_index n);
int bl_keep_off_diagonal(bl_index i, bl_index j, double a, void* other); /* keeps i != j */

/* m+n entries: the column matched to each row, then the row matched to each column (-1: unmatched). */
bl_index* bl_max_transversal(const bl_matrix* A, bl_index seed);
/* New permutation: seed 0 null (the identity); -1 the reverse order; any other a shuffle reproducible from
 * the seed, drawn from a generator of the library's own (the process-wide one is never touched). */
bl_index* bl_random_perm(bl_index n, bl_index seed);
/* Extends the matching of the rows of C by one pair when an augmenting path from column k exists. */
void bl_augment_path(bl_index k, const bl_matrix* C, bl_index* match, bl_index* visit_mark,
                     bl_index* cheap_pos, bl_index* col_stack, bl_index* row_stack, bl_index* pos_stack);

/* New decomposition: permutations bringing A to block upper triangular form, the fine blocks (strong
 * components of the square part, plus the under- and overdetermined parts) and the coarse blocks. */
bl_blocks* bl_dm_decompose(const bl_matrix* A, bl_index seed);
/* The steps of the decomposition: the alternating-path search from the unmatched lines (1, or 0 when the
 * transpose it needs cannot be made), collecting coarse sets, and the row filter of the square part. */
int bl_dm_bfs(const bl_matrix* A, bl_index count, bl_index* reached_marks, bl_index* start_marks,
              bl_index* queue, const bl_index* start_match, const bl_index* reached_match, bl_index mark);
void bl_dm_collect_matched(bl_index n, const bl_index* col_marks, const bl_index* row_of_col,
                           bl_index* row_perm, bl_index* col_perm, bl_index* coarse_cols,
                           bl_index* coarse_rows, bl_index s, bl_index mark);
void bl_dm_collect_unmatched(bl_index count, const bl_index* marks, bl_index* perm, bl_index* bounds,
                             bl_index s);
int bl_keep_row_range(bl_index i, bl_index j, double a, void* other);

/* New record: the strongly connected components of a square matrix's graph as row_perm, row_bounds and
 * block_count; permuting rows and columns by row_perm gives block upper triangular form. A's colptr is
 * flipped and restored while it runs. Null for a null, triplet or non-square A, or no memory. */
bl_blocks* bl_strong_components(bl_matrix* A);

/* ---- Threads -----------------------------------------------------------------------------------------
 * The number of threads the factorizations of the standalone library may use; 1 (the default) starts
 * none, and the plug-ins never change it. Counts below 1 are taken as 1, above BL_MAX_THREADS as
 * BL_MAX_THREADS. The workers are started on first use and kept for later factorizations. Results are
 * bit-identical for every count with the built-in dense kernels. Returns the previous count. */
#define BL_MAX_THREADS 64
int bl_set_threads(int count);

#ifdef __cplusplus
}
#endif

#endif /* BRELLIS_H */
