// Householder reflections: making one from a dense vector and applying a stored one.
#include <cmath>

#include "brellis.h"
#include "core/status.h"

extern "C" {

double bl_householder(double* x, double* beta, bl_index n) {
    if (!x || !beta) return bl_fail(BL_STATUS_INVALID, -1);
    double sigma = 0;
    for (bl_index i = 1; i < n; ++i) sigma += x[i] * x[i];
    double s;
    if (sigma == 0) {
        s = std::fabs(x[0]);
        // Nothing below the first component: keep it (beta 0) when already positive, else flip it.
        *beta = (x[0] <= 0) ? 2 : 0;
        x[0] = 1;
    } else {
        s = std::sqrt(x[0] * x[0] + sigma);
        // x[0] - s cancels badly for a positive x[0]; the second form is the same number.
        x[0] = (x[0] <= 0) ? (x[0] - s) : (-sigma / (x[0] + s));
        *beta = -1 / (s * x[0]);
    }
    return s;
}

int bl_householder_apply(const bl_matrix* V, bl_index i, double beta, double* x) {
    // A pattern has no vector to apply.
    if (!V || V->triplet_nnz != -1 || !V->values || !x) return bl_fail(BL_STATUS_INVALID, 0);
    const bl_index* Vp = V->colptr;
    const bl_index* Vi = V->rowind;
    const double* Vx = V->values;
    double tau = 0;
    for (bl_index p = Vp[i]; p < Vp[i + 1]; ++p) tau += Vx[p] * x[Vi[p]];
    tau *= beta;
    for (bl_index p = Vp[i]; p < Vp[i + 1]; ++p) x[Vi[p]] -= Vx[p] * tau;
    return 1;
}

}  // extern "C"
