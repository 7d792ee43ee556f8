// Column k of L*U, of |L|*|U| and of P*A*Q for LU factors, which the LU tests compare entry by entry.
#ifndef BRELLIS_TESTS_LU_COLUMNS_H
#define BRELLIS_TESTS_LU_COLUMNS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "brellis.h"

namespace bl_test {

// The three columns as dense vectors of A->cols entries, refilled by each call of fill.
struct LuColumns {
    std::vector<double> product, bound, paq;

    explicit LuColumns(bl_index n) : product(n), bound(n), paq(n) {}

    // q is the factors' column order (null for the natural one).
    void fill(const bl_matrix* A, const bl_index* q, const bl_factors* N, bl_index k) {
        const bl_matrix* L = N->lower;
        const bl_matrix* U = N->upper;
        std::fill(product.begin(), product.end(), 0.0);
        std::fill(bound.begin(), bound.end(), 0.0);
        std::fill(paq.begin(), paq.end(), 0.0);
        for (bl_index pu = U->colptr[k]; pu < U->colptr[k + 1]; ++pu) {
            const bl_index j = U->rowind[pu];
            for (bl_index pl = L->colptr[j]; pl < L->colptr[j + 1]; ++pl) {
                product[L->rowind[pl]] += L->values[pl] * U->values[pu];
                bound[L->rowind[pl]] += std::fabs(L->values[pl] * U->values[pu]);
            }
        }
        const bl_index col = q ? q[k] : k;
        for (bl_index p = A->colptr[col]; p < A->colptr[col + 1]; ++p) paq[N->pivot_inv[A->rowind[p]]] += A->values[p];
    }
};

}  // namespace bl_test

#endif
