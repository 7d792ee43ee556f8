// Supernodes of L while the LU factorization runs: consecutive columns whose patterns nest, kept as
// dense blocks so that a later column's updates from them run as dense loops.
#ifndef BRELLIS_LU_SUPERNODES_H
#define BRELLIS_LU_SUPERNODES_H

#include <cstdint>

#include "brellis.h"

// Column J+1 nests in column J when the rows of L(:,J) other than its pivot row are exactly the rows
// of L(:,J+1). A supernode is a maximal run of such columns J0 .. J0+s-1. Its block holds the values
// of all s columns on one row list R, column by column: R starts with the pivot rows of columns J0+1,
// J0+2, ... in that order, then the rows below the supernode.
//
// The blocks only speed up the updates; when their memory cannot be had, the columns stay single and
// the factorization goes on with the same results.
struct LuSupernodes {
    bl_index n = 0;
    // Column J+1 covers column J when it holds every row of L(:,J) but J's pivot row (and maybe more).
    bl_index* covers = nullptr;       // n: 1 when column J+1 covers column J
    bl_index* next_pivot = nullptr;   // n: the pivot row of column J+1 where it covers column J
    bl_index* first = nullptr;        // n: first column of the block that holds column J (J itself if none)
    bl_index* width = nullptr;        // n, at a first column: the columns its block holds
    bl_index* row_count = nullptr;    // n, at a first column: |R|
    bl_index* rows_start = nullptr;   // n, at a first column: where R starts in rows
    int64_t* values_start = nullptr;  // n, at a first column: where its block starts in values
    bl_index* stamp = nullptr;        // n: rows of the last finished column carry its number
    // The search's shortcut along covering columns: it enters column J+1 from column J only after every
    // row of J's scan (its rows up to the pivot row of J+1) is marked, so it then needs to scan only
    // the rest of J+1's scan, kept in J+1's order as J+1's fresh rows.
    bl_index* fresh_start = nullptr;    // n: where column J's fresh rows start in fresh_rows, -1 for none
    bl_index* fresh_count = nullptr;    // n
    bl_index* scan_stamp = nullptr;     // n: rows of the last finished column's scan carry its number
    bl_index* entered_along = nullptr;  // n, per level of the search: 1 when entered from the previous column
    bl_index* fresh_rows = nullptr;
    int64_t fresh_used = 0, fresh_capacity = 0;
    bl_index* row_position = nullptr;  // n: position of a row in R of the open block
    bl_index* rows = nullptr;          // every block's R, one after the other
    int64_t rows_used = 0, rows_capacity = 0;
    double* values = nullptr;  // every block, column-major with leading dimension |R|
    int64_t values_used = 0, values_capacity = 0;
    bool blocks_enabled = true;
    bool fresh_enabled = true;
};

// Workspaces for order n; false when they cannot be allocated (nothing is then left allocated).
bool bl_lu_supernodes_init(LuSupernodes& s, bl_index n);
void bl_lu_supernodes_release(LuSupernodes& s);

// Records column k of L, whose rows (in the row numbers of A, pivot row first) and values are
// Li[0 .. len-1] and Lx[0 .. len-1]; prev_rows and prev_values are column k-1 (prev_len entries).
void bl_lu_supernodes_add_column(LuSupernodes& s, bl_index k, const bl_index* Li, const double* Lx,
                                 bl_index len, const bl_index* prev_rows, const double* prev_values,
                                 bl_index prev_len);

// The updates of x from columns J .. J+m-1 of one block, in the order the column-by-column solve
// makes them: for every row, the columns in increasing order. pivot_row is the pivot row of column J.
void bl_lu_supernode_update(const LuSupernodes& s, bl_index J, bl_index m, bl_index pivot_row, double* x);

#endif
