// Where the LU backward error |Ax-b|/(|A||x|+|b|) of 3D convection-diffusion grids comes from: the
// factors of the blocked LU solved in many fixed orders of operations, every forward order beside every
// backward order (one table per grid), extended-precision sums as the bound the factors themselves set,
// and the time of two candidate pairs beside the library's solve (interleaved, least of 30).
// Orders: library (bl_lower_solve, bl_upper_solve), long (long double), rows* (row by row: one sum,
// 4 or 16 split sums, pairwise, compensated), colcomp* (column by column, every error kept), snode*
// (a supernode's terms summed apart), tree* (sums passed up the supernode tree), sncomp* / sncd* (the
// supernode sums subtracted with their errors kept, sncd also the diagonal block's), diagcomp (errors
// kept inside the diagonal blocks only), snsums / snsweep (row by row inside each supernode, one sum
// per supernode subtracted with its error kept; snsweep the same order by columns), split* (backward:
// column j into accumulator j mod K of each row).
//
// Usage: lu_solve_rounding [--times] [SIDE[x] ...]   (default 30 40 50; SIDEx: 150 times the central
//        difference in place of 1.5, so that rows exchange; METIS's order where built, else code 1;
//        --times: the library's backward error and the times alone, without the tables)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brellis.h"
#include "lu_matrices.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// The factors and the views of them the orders read: L and U by rows, and L's supernodes.
struct Solve {
    const bl_matrix* L;
    const bl_matrix* U;
    const bl_matrix* Lt;  // column i: row i of L, columns increasing (the diagonal last)
    const bl_matrix* Ut;  // column i: row i of U, columns increasing (the diagonal first)
    const bl_index* starts;
    bl_index count;
};

// Counts the tree and the supernode orders meet, reported after each grid's table: sums whose row lies
// outside the parent supernode (subtracted where they stand instead), and groups of U's columns whose
// diagonal block is not dense (solved in the plain order instead).
long g_outside_parent = 0;
long g_sparse_blocks = 0;

// s + e = a + b exactly.
inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// Sum of terms in pairs, recursively: (t0 + t1) + (t2 + t3) ...
double pairwise(const double* t, size_t m) {
    if (m == 0) return 0;
    if (m == 1) return t[0];
    const size_t h = m / 2;
    return pairwise(t, h) + pairwise(t + h, m - h);
}

// Term t into accumulator t mod K, the accumulators combined in pairs.
template <int K>
double split(const double* t, size_t m) {
    double a[K] = {};
    for (size_t i = 0; i < m; ++i) a[i % K] += t[i];
    return pairwise(a, K);
}

// s - sum of terms with every addition's error kept and added back once.
double compensated(double s, const double* t, size_t m) {
    double c = 0;
    for (size_t i = 0; i < m; ++i) {
        double e;
        two_sum(s, -t[i], s, e);
        c += e;
    }
    return s + c;
}

enum class Sum { chain, split4, split16, pairs, comp };

// s - sum(t) in the given grouping; chain subtracts each term from s in turn.
double reduce(Sum how, double s, std::vector<double>& t) {
    switch (how) {
        case Sum::chain:
            for (double v : t) s -= v;
            return s;
        case Sum::split4: return s - split<4>(t.data(), t.size());
        case Sum::split16: return s - split<16>(t.data(), t.size());
        case Sum::pairs: return s - pairwise(t.data(), t.size());
        case Sum::comp: return compensated(s, t.data(), t.size());
    }
    return s;
}

// ---- Forward orders: y holds P b and receives L \ P b ---------------------------------------------

void forward_library(const Solve& f, std::vector<double>& y) { bl_lower_solve(f.L, y.data()); }

void forward_long(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    std::vector<long double> w(y.begin(), y.end());
    for (bl_index j = 0; j < L->cols; ++j) {
        w[j] /= L->values[L->colptr[j]];
        for (bl_index p = L->colptr[j] + 1; p < L->colptr[j + 1]; ++p)
            w[L->rowind[p]] -= static_cast<long double>(L->values[p]) * w[j];
    }
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(w[i]);
}

// Row by row: y_i = (b_i - sum_j l_ij y_j) / l_ii, the sum grouped as asked.
template <Sum how>
void forward_rows(const Solve& f, std::vector<double>& y) {
    const bl_matrix* R = f.Lt;
    std::vector<double> t;
    for (bl_index i = 0; i < R->cols; ++i) {
        t.clear();
        const bl_index last = R->colptr[i + 1] - 1;
        for (bl_index p = R->colptr[i]; p < last; ++p) t.push_back(R->values[p] * y[R->rowind[p]]);
        y[i] = reduce(how, y[i], t) / R->values[last];
    }
}

// Column by column with every target's rounding errors kept beside it and added back before the target
// is used.
void forward_compensated_columns(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index j = 0; j < L->cols; ++j) {
        y[j] = (y[j] + c[j]) / L->values[L->colptr[j]];
        for (bl_index p = L->colptr[j] + 1; p < L->colptr[j + 1]; ++p) {
            const bl_index i = L->rowind[p];
            double e;
            two_sum(y[i], -(L->values[p] * y[j]), y[i], e);
            c[i] += e;
        }
    }
}

// Supernode c0 .. c1-1 of L inside its diagonal block, in the plain order.
void solve_diagonal_block(const bl_matrix* L, bl_index c0, bl_index c1, std::vector<double>& y) {
    const bl_index* Lp = L->colptr;
    for (bl_index j = c0; j < c1; ++j) {
        y[j] /= L->values[Lp[j]];
        for (bl_index p = Lp[j] + 1; p < Lp[j] + (c1 - j); ++p) y[L->rowind[p]] -= L->values[p] * y[j];
    }
}

// The supernode's terms, columns increasing, for its e-th row below the diagonal block, into t; that row.
bl_index terms_below(const bl_matrix* L, bl_index c0, bl_index c1, bl_index e, const std::vector<double>& y,
                     std::vector<double>& t) {
    const bl_index* Lp = L->colptr;
    t.clear();
    for (bl_index j = c0; j < c1; ++j) t.push_back(L->values[Lp[j] + (c1 - j) + e] * y[j]);
    return L->rowind[Lp[c1 - 1] + 1 + e];
}

// Supernode by supernode: inside the diagonal block in the plain order; each row below takes the
// supernode's terms summed apart (grouped as asked) and subtracted once.
template <Sum how>
void forward_supernodes(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    std::vector<double> t;
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        solve_diagonal_block(L, c0, c1, y);
        const bl_index below = Lp[c1] - Lp[c1 - 1] - 1;
        for (bl_index e = 0; e < below; ++e) {
            const bl_index r = terms_below(L, c0, c1, e, y, t);
            y[r] = reduce(how, y[r], t);
        }
    }
}

// As a multifrontal solve: every supernode sums its own terms for each row below (grouped as asked),
// adds the sums its children passed up, and passes the result to its parent (the supernode of its first
// row below); a row meets the sums only when its own supernode is solved, y_r = b_r - (children's sums)
// before the block's own terms in the plain order.
template <Sum how>
void forward_tree(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    const bl_index n = L->cols;
    std::vector<bl_index> node(n), offset(f.count + 1, 0), parent(f.count, -1), pos(n, -1);
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index j = c0; j < c1; ++j) node[j] = s;
        offset[s + 1] = offset[s] + (Lp[c1] - Lp[c1 - 1] - 1);
    }
    std::vector<double> up(offset[f.count], 0.0), pivots(n, 0.0), t;
    std::vector<std::vector<bl_index>> children(f.count);
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c1 = f.starts[s + 1];
        bl_index first = n;
        for (bl_index p = Lp[c1 - 1] + 1; p < Lp[c1]; ++p) first = std::min(first, L->rowind[p]);
        if (first < n) children[node[first]].push_back(s);
    }
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        const bl_index* below = L->rowind + Lp[c1 - 1] + 1;
        const bl_index count = offset[s + 1] - offset[s];
        for (bl_index e = 0; e < count; ++e) pos[below[e]] = offset[s] + e;
        for (bl_index c : children[s]) {
            const bl_index* cb = L->rowind + Lp[f.starts[c + 1] - 1] + 1;
            for (bl_index e = 0; e < offset[c + 1] - offset[c]; ++e) {
                const bl_index r = cb[e];
                const double v = up[offset[c] + e];
                if (r >= c0 && r < c1) pivots[r] += v;
                else if (pos[r] >= offset[s] && pos[r] < offset[s + 1] && below[pos[r] - offset[s]] == r)
                    up[pos[r]] += v;
                else {
                    y[r] -= v;
                    ++g_outside_parent;
                }
            }
        }
        for (bl_index j = c0; j < c1; ++j) y[j] -= pivots[j];
        for (bl_index j = c0; j < c1; ++j) {
            y[j] /= L->values[Lp[j]];
            for (bl_index p = Lp[j] + 1; p < Lp[j] + (c1 - j); ++p) y[L->rowind[p]] -= L->values[p] * y[j];
        }
        for (bl_index e = 0; e < count; ++e) {
            t.clear();
            for (bl_index j = c0; j < c1; ++j) t.push_back(L->values[Lp[j] + (c1 - j) + e] * y[j]);
            up[offset[s] + e] = -reduce(how, -up[offset[s] + e], t);
        }
    }
}

// ---- Backward orders: y holds L \ P b and receives U \ y --------------------------------------------

void backward_library(const Solve& f, std::vector<double>& y) { bl_upper_solve(f.U, y.data()); }

void backward_long(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<long double> w(y.begin(), y.end());
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index last = U->colptr[j + 1] - 1;
        w[j] /= U->values[last];
        for (bl_index p = U->colptr[j]; p < last; ++p) w[U->rowind[p]] -= static_cast<long double>(U->values[p]) * w[j];
    }
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(w[i]);
}

// Row by row from the last: x_i = (y_i - sum_j u_ij x_j) / u_ii, the sum grouped as asked.
template <Sum how>
void backward_rows(const Solve& f, std::vector<double>& y) {
    const bl_matrix* R = f.Ut;
    std::vector<double> t;
    for (bl_index i = R->cols - 1; i >= 0; --i) {
        t.clear();
        const bl_index first = R->colptr[i];
        for (bl_index p = first + 1; p < R->colptr[i + 1]; ++p) t.push_back(R->values[p] * y[R->rowind[p]]);
        y[i] = reduce(how, y[i], t) / R->values[first];
    }
}

void backward_compensated_columns(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index last = U->colptr[j + 1] - 1;
        y[j] = (y[j] + c[j]) / U->values[last];
        for (bl_index p = U->colptr[j]; p < last; ++p) {
            const bl_index i = U->rowind[p];
            double e;
            two_sum(y[i], -(U->values[p] * y[j]), y[i], e);
            c[i] += e;
        }
    }
}

// Group c0 .. c1-1 of U's columns from its last, in the plain order inside the group; the terms for
// the rows above the group summed apart into w, those rows listed in touched and marked.
void solve_group(const bl_matrix* U, bl_index c0, bl_index c1, std::vector<double>& y, std::vector<double>& w,
                 std::vector<bl_index>& touched, std::vector<char>& mark) {
    for (bl_index j = c1 - 1; j >= c0; --j) {
        const bl_index last = U->colptr[j + 1] - 1;
        y[j] /= U->values[last];
        for (bl_index p = U->colptr[j]; p < last; ++p) {
            const bl_index i = U->rowind[p];
            if (i >= c0) {
                y[i] -= U->values[p] * y[j];
            } else {
                if (!mark[i]) mark[i] = 1, touched.push_back(i);
                w[i] += U->values[p] * y[j];
            }
        }
    }
}

// Supernode by supernode from the last (L's supernodes as groups of U's columns): inside the group in
// the plain order; each row above it takes the group's terms summed apart, in the plain order, and
// subtracted once.
void backward_supernodes(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<double> w(y.size(), 0.0);
    std::vector<bl_index> touched;
    std::vector<char> mark(y.size(), 0);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        touched.clear();
        solve_group(U, c0, c1, y, w, touched, mark);
        for (bl_index i : touched) y[i] -= w[i], w[i] = 0, mark[i] = 0;
    }
}

// The compensated column update, four entries at a time (distinct rows, none the column's own), loads
// before stores so that the four sums overlap.
[[gnu::always_inline]] inline void compensated_scatter(const bl_index* Gi, const double* Gx, bl_index from, bl_index to,
                                                       double* y, double* c, double yj) {
    bl_index p = from;
    for (; p + 4 <= to; p += 4) {
        const bl_index i[4] = {Gi[p], Gi[p + 1], Gi[p + 2], Gi[p + 3]};
        double a[4], m[4], s[4], e[4];
        for (int q = 0; q < 4; ++q) a[q] = y[i[q]], m[q] = -(Gx[p + q] * yj);
        for (int q = 0; q < 4; ++q) {
            s[q] = a[q] + m[q];
            const double bb = s[q] - a[q];
            e[q] = (a[q] - (s[q] - bb)) + (m[q] - bb);
        }
        for (int q = 0; q < 4; ++q) y[i[q]] = s[q], c[i[q]] += e[q];
    }
    for (; p < to; ++p) {
        const bl_index i = Gi[p];
        double e;
        two_sum(y[i], -(Gx[p] * yj), y[i], e);
        c[i] += e;
    }
}

void forward_compensated_fast(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index j = 0; j < L->cols; ++j) {
        y[j] = (y[j] + c[j]) / L->values[L->colptr[j]];
        compensated_scatter(L->rowind, L->values, L->colptr[j] + 1, L->colptr[j + 1], y.data(), c.data(), y[j]);
    }
}

void backward_compensated_fast(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index last = U->colptr[j + 1] - 1;
        y[j] = (y[j] + c[j]) / U->values[last];
        compensated_scatter(U->rowind, U->values, U->colptr[j], last, y.data(), c.data(), y[j]);
    }
}

// Each row below supernode c0 .. c1-1 of L takes the supernode's terms summed apart (grouped as asked),
// subtracted with the subtraction's error kept in c.
template <Sum how>
void subtract_below_kept(const bl_matrix* L, bl_index c0, bl_index c1, std::vector<double>& y, std::vector<double>& c,
                         std::vector<double>& t) {
    const bl_index below = L->colptr[c1] - L->colptr[c1 - 1] - 1;
    for (bl_index e = 0; e < below; ++e) {
        const bl_index r = terms_below(L, c0, c1, e, y, t);
        double err;
        two_sum(y[r], reduce(how, 0.0, t), y[r], err);
        c[r] += err;
    }
}

// Supernode by supernode with the rows' rounding errors kept beside them: a row's pending error joins
// it when its supernode starts; inside the diagonal block the plain order; each row below takes the
// supernode's terms summed apart (grouped as asked), subtracted with the subtraction's error kept.
template <Sum how>
void forward_supernodes_compensated(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    std::vector<double> c(y.size(), 0.0);
    std::vector<double> t;
    t.reserve(y.size());
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index j = c0; j < c1; ++j) y[j] += c[j];
        solve_diagonal_block(L, c0, c1, y);
        subtract_below_kept<how>(L, c0, c1, y, c, t);
    }
}

// The groups of the backward supernode order, each group's sum for a row subtracted with its error kept.
void backward_supernodes_compensated(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<double> w(y.size(), 0.0), c(y.size(), 0.0);
    std::vector<bl_index> touched;
    std::vector<char> mark(y.size(), 0);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        touched.clear();
        for (bl_index j = c1 - 1; j >= c0; --j) y[j] += c[j];
        solve_group(U, c0, c1, y, w, touched, mark);
        for (bl_index i : touched) {
            double err;
            two_sum(y[i], -w[i], y[i], err);
            c[i] += err;
            w[i] = 0, mark[i] = 0;
        }
    }
}

// x[i] -= a with the subtraction's error kept in c[i].
inline void subtract_kept(double& x, double& c, double a) {
    double err;
    two_sum(x, -a, x, err);
    c += err;
}

// As forward_supernodes_compensated, the diagonal block's updates also subtracted with their errors
// kept.
template <Sum how>
void forward_supernodes_compensated_blocks(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    std::vector<double> c(y.size(), 0.0);
    std::vector<double> t;
    t.reserve(y.size());
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index j = c0; j < c1; ++j) {
            y[j] = (y[j] + c[j]) / L->values[Lp[j]];
            for (bl_index p = Lp[j] + 1; p < Lp[j] + (c1 - j); ++p)
                subtract_kept(y[L->rowind[p]], c[L->rowind[p]], L->values[p] * y[j]);
        }
        subtract_below_kept<how>(L, c0, c1, y, c, t);
    }
}

// The groups of the backward supernode order: the group's own block with every error kept, each row
// above taking the group's terms in K sums by column (combined in pairs) subtracted with the error kept.
template <int K>
void backward_supernodes_compensated_blocks(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const size_t n = y.size();
    std::vector<double> w(K * n, 0.0), c(n, 0.0);
    std::vector<bl_index> touched;
    std::vector<char> mark(n, 0);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        touched.clear();
        for (bl_index j = c1 - 1; j >= c0; --j) {
            const bl_index last = U->colptr[j + 1] - 1;
            y[j] = (y[j] + c[j]) / U->values[last];
            for (bl_index p = U->colptr[j]; p < last; ++p) {
                const bl_index i = U->rowind[p];
                if (i >= c0) {
                    subtract_kept(y[i], c[i], U->values[p] * y[j]);
                } else {
                    if (!mark[i]) mark[i] = 1, touched.push_back(i);
                    w[(c1 - 1 - j) % K * n + i] += U->values[p] * y[j];
                }
            }
        }
        for (bl_index i : touched) {
            double a[K];
            for (int k = 0; k < K; ++k) a[k] = w[k * n + i], w[k * n + i] = 0;
            subtract_kept(y[i], c[i], pairwise(a, K));
            mark[i] = 0;
        }
    }
}

// The library's column order with the errors kept only for the updates inside a supernode's diagonal
// block; the rows past it take their updates in the plain order.
void forward_blocks_compensated(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index j = c0; j < c1; ++j) {
            y[j] = (y[j] + c[j]) / L->values[Lp[j]];
            for (bl_index p = Lp[j] + 1; p < Lp[j + 1]; ++p) {
                const bl_index i = L->rowind[p];
                if (i < c1) subtract_kept(y[i], c[i], L->values[p] * y[j]);
                else y[i] -= L->values[p] * y[j];
            }
        }
    }
}

void backward_blocks_compensated(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    std::vector<double> c(y.size(), 0.0);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index j = c1 - 1; j >= c0; --j) {
            const bl_index last = U->colptr[j + 1] - 1;
            y[j] = (y[j] + c[j]) / U->values[last];
            for (bl_index p = U->colptr[j]; p < last; ++p) {
                const bl_index i = U->rowind[p];
                if (i >= c0) subtract_kept(y[i], c[i], U->values[p] * y[j]);
                else y[i] -= U->values[p] * y[j];
            }
        }
    }
}

// Row by row inside each supernode: every row takes, from each supernode before it, one sum of that
// supernode's terms (columns increasing, the rows below as one column-major product), subtracted with
// its error kept; the row's kept errors join it before its division.
void forward_supernode_sums(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    const double* Lx = L->values;
    std::vector<double> c(y.size(), 0.0), d(y.size());
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        for (bl_index r = c0; r < c1; ++r) {
            double sum = 0;
            for (bl_index j = c0; j < r; ++j) sum += Lx[Lp[j] + (r - j)] * y[j];
            subtract_kept(y[r], c[r], sum);
            y[r] = (y[r] + c[r]) / Lx[Lp[r]];
        }
        const bl_index below = Lp[c1] - Lp[c1 - 1] - 1;
        double* __restrict dd = d.data();
        for (bl_index e = 0; e < below; ++e) dd[e] = 0;
        for (bl_index j = c0; j < c1; ++j) {
            const double* __restrict l = Lx + Lp[j] + (c1 - j);
            const double yj = y[j];
            for (bl_index e = 0; e < below; ++e) dd[e] += l[e] * yj;
        }
        const bl_index* rows = L->rowind + Lp[c1 - 1] + 1;
        for (bl_index e = 0; e < below; ++e) subtract_kept(y[rows[e]], c[rows[e]], dd[e]);
    }
}

// Whether U's columns c0 .. c1-1 lack a whole diagonal block; such a group is counted and solved in the
// plain order (its rows' kept errors added at their divisions), for the group orders that need the block.
bool solved_plainly_unless_dense(const bl_matrix* U, bl_index c0, bl_index c1, std::vector<double>& y,
                                 const std::vector<double>& c) {
    const bl_index* Up = U->colptr;
    const double* Ux = U->values;
    bool dense = true;
    for (bl_index j = c0; j < c1 && dense; ++j)
        dense = Up[j + 1] - Up[j] >= j - c0 + 1 && U->rowind[Up[j + 1] - 1 - (j - c0)] == c0;
    if (dense) return false;
    ++g_sparse_blocks;
    for (bl_index j = c1 - 1; j >= c0; --j) {
        const bl_index last = Up[j + 1] - 1;
        const double xj = y[j] = (y[j] + c[j]) / Ux[last];
        for (bl_index p = Up[j]; p < last; ++p) y[U->rowind[p]] -= Ux[p] * xj;
    }
    return true;
}

// The same by L's supernodes as groups of U's columns, from the last: inside the group row by row
// (U's diagonal block read by position), the rows above the group taking the group's terms summed
// apart (columns decreasing), each sum subtracted with its error kept.
void backward_supernode_sums(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const bl_index* Up = U->colptr;
    const double* Ux = U->values;
    const size_t n = y.size();
    std::vector<double> c(n, 0.0), w(n, 0.0);
    std::vector<bl_index> touched, group(n, -1);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        if (solved_plainly_unless_dense(U, c0, c1, y, c)) continue;
        for (bl_index i = c1 - 1; i >= c0; --i) {
            double sum = 0;
            for (bl_index j = c1 - 1; j > i; --j) sum += Ux[Up[j + 1] - 1 - (j - i)] * y[j];
            subtract_kept(y[i], c[i], sum);
            y[i] = (y[i] + c[i]) / Ux[Up[i + 1] - 1];
        }
        touched.clear();
        for (bl_index j = c1 - 1; j >= c0; --j) {
            const double xj = y[j];
            for (bl_index p = Up[j]; p < Up[j + 1] - 1; ++p) {
                const bl_index i = U->rowind[p];
                if (i >= c0) continue;
                if (group[i] != s) group[i] = s, touched.push_back(i);
                w[i] += Ux[p] * xj;
            }
        }
        for (bl_index i : touched) subtract_kept(y[i], c[i], w[i]), w[i] = 0;
    }
}

// forward_supernode_sums in the same order per row, swept by columns: each supernode's sums for its
// rows (the diagonal block's and those below) grow column by column, contiguous in L.
void forward_supernode_sweep(const Solve& f, std::vector<double>& y) {
    const bl_matrix* L = f.L;
    const bl_index* Lp = L->colptr;
    const double* Lx = L->values;
    std::vector<double> c(y.size(), 0.0), d(y.size());
    for (bl_index s = 0; s < f.count; ++s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        const bl_index height = Lp[c0 + 1] - Lp[c0];  // rows c0 .. and below
        double* __restrict sum = d.data();
        for (bl_index e = 0; e < height; ++e) sum[e] = 0;
        for (bl_index j = c0; j < c1; ++j) {
            const bl_index t = j - c0;
            subtract_kept(y[j], c[j], sum[t]);
            const double yj = y[j] = (y[j] + c[j]) / Lx[Lp[j]];
            const double* __restrict l = Lx + Lp[j] - t;
            for (bl_index e = t + 1; e < height; ++e) sum[e] += l[e] * yj;
        }
        const bl_index* rows = L->rowind + Lp[c0];
        for (bl_index e = c1 - c0; e < height; ++e) subtract_kept(y[rows[e]], c[rows[e]], sum[e]);
    }
}

// backward_supernode_sums swept by columns: the diagonal block's sums grow column by column (the
// column's entries just above its diagonal), the rows above the group into w.
void backward_supernode_sweep(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const bl_index* Up = U->colptr;
    const double* Ux = U->values;
    const size_t n = y.size();
    std::vector<double> c(n, 0.0), w(n, 0.0), d(n);
    std::vector<bl_index> touched, group(n, -1);
    for (bl_index s = f.count - 1; s >= 0; --s) {
        const bl_index c0 = f.starts[s], c1 = f.starts[s + 1];
        if (solved_plainly_unless_dense(U, c0, c1, y, c)) continue;
        double* __restrict sum = d.data();  // sum[i - c0]
        for (bl_index i = c0; i < c1; ++i) sum[i - c0] = 0;
        touched.clear();
        for (bl_index j = c1 - 1; j >= c0; --j) {
            const bl_index last = Up[j + 1] - 1, inside = j - c0;
            subtract_kept(y[j], c[j], sum[inside]);
            const double xj = y[j] = (y[j] + c[j]) / Ux[last];
            const double* __restrict u = Ux + last - inside;
            for (bl_index t = 0; t < inside; ++t) sum[t] += u[t] * xj;
            for (bl_index p = Up[j]; p < last - inside; ++p) {
                const bl_index i = U->rowind[p];
                if (group[i] != s) group[i] = s, touched.push_back(i);
                w[i] += Ux[p] * xj;
            }
        }
        for (bl_index i : touched) subtract_kept(y[i], c[i], w[i]), w[i] = 0;
    }
}

// Column j's updates into accumulator j mod K of each row; a row's K accumulators meet, in pairs, when
// it is solved.
template <int K>
void backward_column_split(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const size_t n = y.size();
    std::vector<double> a(K * n, 0.0);  // row i's accumulators side by side
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index last = U->colptr[j + 1] - 1;
        double acc[K];
        for (int k = 0; k < K; ++k) acc[k] = a[K * static_cast<size_t>(j) + k];
        const double xj = y[j] = (y[j] - pairwise(acc, K)) / U->values[last];
        double* to = a.data() + (j % K);
        for (bl_index p = U->colptr[j]; p < last; ++p) to[K * static_cast<size_t>(U->rowind[p])] += U->values[p] * xj;
    }
}

// backward_column_split with the library's scatter shape: four entries loaded before any is stored.
template <int K>
void backward_column_split_fast(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const size_t n = y.size();
    std::vector<double> a(K * n, 0.0);
    const bl_index* Ui = U->rowind;
    const double* Ux = U->values;
    double* x = y.data();
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index first = U->colptr[j], last = U->colptr[j + 1] - 1;
        const double* aj = a.data() + K * static_cast<size_t>(j);
        double sum;
        if (K == 4) sum = (aj[0] + aj[1]) + (aj[2] + aj[3]);
        else if (K == 2) sum = aj[0] + aj[1];
        else sum = aj[0];
        const double xj = x[j] = (x[j] - sum) / Ux[last];
        double* to = a.data() + (j % K);
        bl_index p = first;
        for (; p + 4 <= last; p += 4) {
            double* t0 = to + K * static_cast<size_t>(Ui[p]);
            double* t1 = to + K * static_cast<size_t>(Ui[p + 1]);
            double* t2 = to + K * static_cast<size_t>(Ui[p + 2]);
            double* t3 = to + K * static_cast<size_t>(Ui[p + 3]);
            const double v0 = *t0 + Ux[p] * xj, v1 = *t1 + Ux[p + 1] * xj, v2 = *t2 + Ux[p + 2] * xj,
                         v3 = *t3 + Ux[p + 3] * xj;
            *t0 = v0, *t1 = v1, *t2 = v2, *t3 = v3;
        }
        for (; p < last; ++p) to[K * static_cast<size_t>(Ui[p])] += Ux[p] * xj;
    }
}

// Two sums per row, side by side with the row in one array: the row itself takes the even columns'
// terms (counted from the last column), the second sum the odd columns', and x_i = (y_i - odd) / u_ii.
void backward_alternate(const Solve& f, std::vector<double>& y) {
    const bl_matrix* U = f.U;
    const size_t n = y.size();
    std::vector<double> pair(2 * n, 0.0);
    for (size_t i = 0; i < n; ++i) pair[2 * i] = y[i];
    const bl_index* Ui = U->rowind;
    const double* Ux = U->values;
    for (bl_index j = U->cols - 1; j >= 0; --j) {
        const bl_index first = U->colptr[j], last = U->colptr[j + 1] - 1;
        double* pj = pair.data() + 2 * static_cast<size_t>(j);
        const double xj = pj[0] = (pj[0] - pj[1]) / Ux[last];
        double* to = pair.data() + ((U->cols - 1 - j) & 1);
        bl_index p = first;
        for (; p + 4 <= last; p += 4) {
            double* t0 = to + 2 * static_cast<size_t>(Ui[p]);
            double* t1 = to + 2 * static_cast<size_t>(Ui[p + 1]);
            double* t2 = to + 2 * static_cast<size_t>(Ui[p + 2]);
            double* t3 = to + 2 * static_cast<size_t>(Ui[p + 3]);
            const double m0 = Ux[p] * xj, m1 = Ux[p + 1] * xj, m2 = Ux[p + 2] * xj, m3 = Ux[p + 3] * xj;
            if (to == pair.data()) {
                const double v0 = *t0 - m0, v1 = *t1 - m1, v2 = *t2 - m2, v3 = *t3 - m3;
                *t0 = v0, *t1 = v1, *t2 = v2, *t3 = v3;
            } else {
                const double v0 = *t0 + m0, v1 = *t1 + m1, v2 = *t2 + m2, v3 = *t3 + m3;
                *t0 = v0, *t1 = v1, *t2 = v2, *t3 = v3;
            }
        }
        for (; p < last; ++p) {
            double* t = to + 2 * static_cast<size_t>(Ui[p]);
            *t = to == pair.data() ? *t - Ux[p] * xj : *t + Ux[p] * xj;
        }
    }
    for (size_t i = 0; i < n; ++i) y[i] = pair[2 * i];
}

struct Order {
    const char* name;
    void (*run)(const Solve&, std::vector<double>&);
};

const Order kForward[] = {{"library", forward_library},
                          {"long", forward_long},
                          {"rows", forward_rows<Sum::chain>},
                          {"rows4", forward_rows<Sum::split4>},
                          {"rows16", forward_rows<Sum::split16>},
                          {"rowpair", forward_rows<Sum::pairs>},
                          {"rowcomp", forward_rows<Sum::comp>},
                          {"colcomp", forward_compensated_columns},
                          {"snode", forward_supernodes<Sum::chain>},
                          {"snode4", forward_supernodes<Sum::split4>},
                          {"tree", forward_tree<Sum::chain>},
                          {"tree4", forward_tree<Sum::split4>},
                          {"colcompf", forward_compensated_fast},
                          {"sncomp", forward_supernodes_compensated<Sum::chain>},
                          {"sncomp4", forward_supernodes_compensated<Sum::split4>},
                          {"sncomp16", forward_supernodes_compensated<Sum::split16>},
                          {"sncd", forward_supernodes_compensated_blocks<Sum::chain>},
                          {"sncd4", forward_supernodes_compensated_blocks<Sum::split4>},
                          {"sncd16", forward_supernodes_compensated_blocks<Sum::split16>},
                          {"diagcomp", forward_blocks_compensated},
                          {"snsums", forward_supernode_sums},
                          {"snsweep", forward_supernode_sweep}};
const Order kBackward[] = {{"library", backward_library},
                           {"long", backward_long},
                           {"rows", backward_rows<Sum::chain>},
                           {"rows4", backward_rows<Sum::split4>},
                           {"rows16", backward_rows<Sum::split16>},
                           {"rowpair", backward_rows<Sum::pairs>},
                           {"rowcomp", backward_rows<Sum::comp>},
                           {"colcomp", backward_compensated_columns},
                           {"snode", backward_supernodes},
                           {"colcompf", backward_compensated_fast},
                           {"sncomp", backward_supernodes_compensated},
                           {"sncd", backward_supernodes_compensated_blocks<1>},
                           {"sncd4", backward_supernodes_compensated_blocks<4>},
                           {"diagcomp", backward_blocks_compensated},
                           {"snsums", backward_supernode_sums},
                           {"snsweep", backward_supernode_sweep},
                           {"split4", backward_column_split<4>},
                           {"split8", backward_column_split<8>},
                           {"split16", backward_column_split<16>},
                           {"split2", backward_column_split<2>},
                           {"split4f", backward_column_split_fast<4>},
                           {"split2f", backward_column_split_fast<2>},
                           {"split1f", backward_column_split_fast<1>},
                           {"altern", backward_alternate}};

template <size_t M>
const Order& named(const Order (&orders)[M], const char* name) {
    for (const Order& o : orders)
        if (std::strcmp(o.name, name) == 0) return o;
    std::abort();
}

std::vector<double> solve(const Solve& f, const bl_factors* N, const bl_index* q, const Order& fw, const Order& bw,
                          const std::vector<double>& b) {
    const size_t n = b.size();
    std::vector<double> y(n), x(n);
    for (size_t i = 0; i < n; ++i) y[N->pivot_inv[i]] = b[i];
    fw.run(f, y);
    bw.run(f, y);
    for (size_t k = 0; k < n; ++k) x[q ? q[k] : k] = y[k];
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> grids;
    bool tables = true;
    for (int a = 1; a < argc; ++a)
        if (std::strcmp(argv[a], "--times") == 0) tables = false;
        else grids.push_back(argv[a]);
    if (grids.empty()) grids = {"30", "40", "50"};
    std::printf("tol 0.1; backward error max_i |Ax-b|_i/(|A||x|+|b|)_i, forward order (row) by backward order\n");
    for (const std::string& grid : grids) {
        const bl_index side = std::atoi(grid.c_str());
        const bool dominated = grid.back() == 'x';
        Matrix A = bl_bench::central_convection_diffusion(side, 3, dominated ? 150 : 1.5);
        const bl_index n = A->cols;
#ifdef BRELLIS_WITH_METIS
        bl_index* p = bl_metis_order(A.get());
        Analysis S(p ? bl_lu_analyze_perm(A.get(), p) : nullptr);
        bl_mem_release(p);
#else
        Analysis S(bl_lu_analyze(1, A.get()));
#endif
        if (!S) continue;
        Factors N(bl_lu_factor_blocked(A.get(), S.get(), 0.1));
        if (!N || !N->supernode_starts) continue;
        Matrix Lt(bl_matrix_transpose(N->lower, 1)), Ut(bl_matrix_transpose(N->upper, 1));
        const Solve f{N->lower, N->upper, Lt.get(), Ut.get(), N->supernode_starts, N->supernode_count};
        const bl_index* q = N->col_order ? N->col_order : S->col_order;
        const std::vector<double> x0 = random_vector(n, 3), b = sparse_times(A.get(), x0);
        std::vector<double> x = b;
        bl_lu_factors_solve(S.get(), N.get(), x.data());
        // The library's solve beside some pairs of orders, interleaved, least of the repeats.
        const char* timed[][2] = {{"library", "library"}, {"colcomp", "colcomp"}, {"snsweep", "library"},
                                  {"library", "snsweep"}, {"library", "split4f"}, {"library", "split2f"},
                                  {"snsweep", "split4f"}, {"library", "split1f"}};
        constexpr int kTimed = sizeof(timed) / sizeof(timed[0]);
        double library_time = 1e30, best[kTimed];
        for (double& t : best) t = 1e30;
        for (int r = 0; r < 30; ++r)
            for (int v = -1; v < kTimed; ++v) {
                std::vector<double> z = b;
                const auto t0 = std::chrono::steady_clock::now();
                if (v < 0) bl_lu_factors_solve(S.get(), N.get(), z.data());
                else solve(f, N.get(), q, named(kForward, timed[v][0]), named(kBackward, timed[v][1]), b);
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                double& slot = v < 0 ? library_time : best[v];
                slot = std::min(slot, t);
            }
        // The library's solves of these factors against its plain order on the same factors (the record
        // marked as the column method's, which the solves serve in the plain order), one right-hand side
        // and 32, interleaved, least of 20.
        {
            const bl_index k = 32;
            const std::vector<double> B = random_vector(n * k, 4);
            double t[2][2] = {{1e30, 1e30}, {1e30, 1e30}};  // [plain, own][one, many]
            for (int r = 0; r < 20; ++r)
                for (int own = 0; own < 2; ++own)
                    for (int many = 0; many < 2; ++many) {
                        N->method = own ? BL_METHOD_BLOCKED : BL_METHOD_COLUMNS;
                        std::vector<double> Z(many ? B : b);
                        const auto t0 = std::chrono::steady_clock::now();
                        if (many) bl_lu_factors_solve_many(S.get(), N.get(), Z.data(), k);
                        else bl_lu_factors_solve(S.get(), N.get(), Z.data());
                        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                        t[own][many] = std::min(t[own][many], dt);
                    }
            N->method = BL_METHOD_BLOCKED;
            std::printf(
                "library solve, own order over plain order: one right-hand side %.4f s / %.4f s = %.2f, "
                "%d: %.4f s / %.4f s = %.2f\n",
                t[1][0], t[0][0], t[1][0] / t[0][0], static_cast<int>(k), t[1][1], t[0][1], t[1][1] / t[0][1]);
        }
        std::printf("time: library %.4f s; in this tool, over it:", library_time);
        for (int v = 0; v < kTimed; ++v) std::printf(" %s/%s %.2f", timed[v][0], timed[v][1], best[v] / library_time);
        std::printf("\n");
        std::printf("3D %d^3%s (%s), library solve %.2e; %d supernodes\n%-9s", static_cast<int>(side),
                    dominated ? " dominated" : "", dominated ? "wind 150" : "wind 1.5", scaled_residual(A.get(), x, b),
                    static_cast<int>(f.count), "");
        for (const Order& bw : kBackward) std::printf(" %8s", bw.name);
        std::printf("\n");
        for (const Order& fw : kForward) {
            if (!tables) break;
            std::printf("%-9s", fw.name);
            for (const Order& bw : kBackward)
                std::printf(" %8.2e", scaled_residual(A.get(), solve(f, N.get(), q, fw, bw, b), b));
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("tree: %ld sums outside the parent; %ld groups of U without a dense diagonal block\n",
                    g_outside_parent, g_sparse_blocks);
        g_outside_parent = g_sparse_blocks = 0;
    }
    return 0;
}
