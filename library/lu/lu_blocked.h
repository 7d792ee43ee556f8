// The two numeric LU methods behind bl_lu_factor_blocked and the rule that chooses between them.
#ifndef BRELLIS_LU_BLOCKED_H
#define BRELLIS_LU_BLOCKED_H

#include "brellis.h"
#include "lu/lu_fronts.h"

// The multifrontal method alone, whatever the matrix; arguments already checked by
// bl_lu_factor_blocked, tol taken within [0, 1].
bl_factors* bl_lu_factor_frontal(const bl_matrix* A, const bl_analysis* S, double tol);

// The same on a tree bl_lu_tree_measure made for A and the analysis' column order; the tree is the
// method's from then on (T is left empty), so nothing the rule built is built again.
bl_factors* bl_lu_factor_measured(bl_lu_tree& T, const bl_matrix* A, double tol);

// The rule, from what is known before any structure is built as far as it goes. Fronts may pay for
// order 1000 and up with at least 4 entries a column (a 2D mesh), or order 500 and up with at least 6
// (a 3D one); and they pay when A's pattern is near enough symmetric: A+A' holds at most 1.5 times A's
// entries. That is first tested on a lower bound of the growth, the sum over j of max(row count,
// column count) over nnz(A), from one pass over the row indices (-1 when memory runs out), and only
// then on the growth itself, which the measured tree gives. Otherwise the column method's result.
//
// Measured (lu_method_choice_bench: one thread, minimum degree on A+A', tol 1 and 0.1 alike; time of
// the multifrontal method over the column method's). Where the rule takes fronts: 2D grids 50^2 0.99,
// 60^2 0.78, 100^2 0.50-0.72, 200^2 0.55-0.64; 3D 8^3 0.75, 12^3 0.38-0.62, 20^3 0.40, 30^3 0.11-0.13;
// airfoil2 0.75, ani4 0.70, cyl2d1 0.36 (0.76 at tol 0.1), plsk1919 0.61. Where it keeps the columns,
// fronts lose: smaller meshes (g20 and 2D 20^2 1.13-1.48, 2D 30^2 1.00, smallmesh 1.54), graphs
// sparser than a mesh (bus1138, 3.6 entries a column, 2.4) and patterns far from symmetric, whose
// A+A' fills far beyond what the column method meets (mahindas 20, bp1400 7.8; bounds 1.63 and 1.45,
// growths 1.97 and 1.99). There bl_lu_factor_blocked takes 0.97-1.01 of the column method's time:
// deciding costs nothing where the order and entries rule fronts out and one pass over the row
// indices where the bound does, where building the symmetric structure first, as the rule once did,
// cost 0.09-0.46 of the column method's time (the whole over it: ani4 1.38, 2D 60^2 1.41, airfoil2 1.12).
bool bl_lu_fronts_may_pay(bl_index n, double entries);
double bl_lu_growth_bound(const bl_matrix* A);
bool bl_lu_fronts_pay(double pattern_growth);

#endif
