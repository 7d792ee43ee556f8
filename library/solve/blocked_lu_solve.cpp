// The solve of the blocked LU's factors: the forward solve supernode by supernode with the rows' rounding
// errors kept beside them, the backward solve column by column into four sums a row.
//
// Why this order: the plain column solves subtract every term from its row in turn, and a row of a
// large front meets thousands of terms, so on 3D grids the solve's own rounding was five to seven times
// the factors' (the same factors solved in long double). Measured with bench/lu_solve_rounding: one
// sum per supernode subtracted with its error kept brings the forward solve to the factors' own
// error at about the plain solve's speed (the sums run down contiguous columns of the supernode), and
// four sums a row do the same for the backward solve, whose rows are scattered too widely for sums
// by supernode to pay.
#include "solve/blocked_lu_solve.h"

#include <cstring>

#include "solve/supernode_runs.h"

namespace {

// x - b, rounded, into x, and the rounding error of that subtraction added to kept: the error-free
// sum of x and -b in six operations, which no compiler here reassociates (no fast-math, no contraction).
[[gnu::always_inline]] inline void subtract_kept(double& x, double& kept, double b) {
    const double a = x, m = -b;
    const double s = a + m;
    const double bb = s - a;
    kept += (a - (s - bb)) + (m - bb);
    x = s;
}

// Lanes of a row: one for a single right-hand side (known when compiling, so the loops vanish), else k
// of a row of ld doubles.
template <bool kOne>
struct Rows {
    bl_index k, ld;
    [[gnu::always_inline]] bl_index lanes() const { return kOne ? 1 : k; }
    [[gnu::always_inline]] size_t stride() const { return kOne ? 1 : static_cast<size_t>(ld); }
};

// Supernode by supernode: sums[e] gathers, column by column in increasing order, the supernode's terms
// for row rows[e] of its first column (the supernode's own columns first). A column's own row takes
// its sum, with the error kept, just before its division, which also adds its kept errors; the rows
// below take theirs when the supernode ends.
template <bool kOne>
void forward(const bl_matrix* L, const bl_index* starts, bl_index count, double* X, Rows<kOne> r,
             double* kept, double* sums) {
    const bl_index* Lp = L->colptr;
    const double* Lx = L->values;
    const size_t ld = r.stride();
    const bl_index w = r.lanes();
    std::memset(kept, 0, static_cast<size_t>(L->cols) * ld * sizeof(double));
    for (bl_index s = 0; s < count; ++s) {
        const bl_index c0 = starts[s], c1 = starts[s + 1];
        const bl_index height = Lp[c0 + 1] - Lp[c0];
        const bl_index* rows = L->rowind + Lp[c0];
        std::memset(sums, 0, static_cast<size_t>(height) * ld * sizeof(double));
        for (bl_index j = c0; j < c1; ++j) {
            const bl_index t = j - c0;
            double* xj = X + static_cast<size_t>(j) * ld;
            double* kj = kept + static_cast<size_t>(j) * ld;
            const double* sj = sums + static_cast<size_t>(t) * ld;
            const double d = Lx[Lp[j]];
            for (bl_index c = 0; c < w; ++c) {
                subtract_kept(xj[c], kj[c], sj[c]);
                xj[c] = (xj[c] + kj[c]) / d;
            }
            const double* l = Lx + Lp[j] - t;  // l[e]: the entry of row rows[e], e > t
            for (bl_index e = t + 1; e < height; ++e) {
                const double a = l[e];
                double* __restrict se = sums + static_cast<size_t>(e) * ld;
                for (bl_index c = 0; c < w; ++c) se[c] += a * xj[c];
            }
        }
        for (bl_index e = c1 - c0; e < height; ++e) {
            const size_t at = static_cast<size_t>(rows[e]) * ld;
            const double* se = sums + static_cast<size_t>(e) * ld;
            for (bl_index c = 0; c < w; ++c) subtract_kept(X[at + c], kept[at + c], se[c]);
        }
    }
}

// From the last column: column j's terms go to sum j mod 4 of their rows, and row j, when its turn
// comes, loses (s0 + s1) + (s2 + s3) before its division by U's last entry (an empty column counting
// as a zero diagonal, as in the plain solve). sums: row i's four at 4 i, 4 i + 1, ... rows of ld.
template <bool kOne>
void backward(const bl_matrix* U, double* X, Rows<kOne> r, double* sums) {
    const bl_index* Up = U->colptr;
    const bl_index* Ui = U->rowind;
    const double* Ux = U->values;
    const size_t ld = r.stride();
    const bl_index w = r.lanes();
    std::memset(sums, 0, 4 * static_cast<size_t>(U->cols) * ld * sizeof(double));
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index p0 = Up[j], p1 = Up[j + 1];
        const bl_index last = p0 < p1 ? p1 - 1 : p0;
        const double d = p0 < p1 ? Ux[last] : 0.0;
        double* xj = X + static_cast<size_t>(j) * ld;
        const double* s = sums + 4 * static_cast<size_t>(j) * ld;
        for (bl_index c = 0; c < w; ++c)
            xj[c] = (xj[c] - ((s[c] + s[ld + c]) + (s[2 * ld + c] + s[3 * ld + c]))) / d;
        double* to = sums + static_cast<size_t>(j % 4) * ld;
        for (bl_index p = p0; p < last; ++p) {
            const double u = Ux[p];
            double* __restrict ti = to + 4 * static_cast<size_t>(Ui[p]) * ld;
            for (bl_index c = 0; c < w; ++c) ti[c] += u * xj[c];
        }
    }
}

template <bool kOne>
void solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count, double* X,
           Rows<kOne> r, double* work) {
    forward(L, starts, count, X, r, work, work + static_cast<size_t>(L->cols) * r.stride());
    backward(U, X, r, work);
}

}  // namespace

bool bl_blocked_lu_fits(const bl_matrix* L, const bl_index* starts, bl_index count) {
    if (!bl_supernodes_fit(L, starts, count)) return false;
    for (bl_index s = 0; s < count; ++s)
        for (bl_index j = starts[s]; j < starts[s + 1]; ++j)
            if (L->rowind[L->colptr[starts[s]] + (j - starts[s])] != j) return false;
    return true;
}

void bl_blocked_lu_solve(const bl_matrix* L, const bl_matrix* U, const bl_index* starts, bl_index count,
                         double* X, bl_index k, bl_index ld, double* work) {
    if (k == 1 && ld == 1) solve(L, U, starts, count, X, Rows<true>{1, 1}, work);
    else solve(L, U, starts, count, X, Rows<false>{k, ld}, work);
}
