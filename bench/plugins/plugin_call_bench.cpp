// A sparse right-hand side through a whole bl_lsolve call: with the reach held fixed, the time per call
// should not follow the order n of the matrix.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mexhost/host.h"

namespace {

constexpr int kReach = 64;  // the solution's entries, whatever n is

// The n-by-n lower triangular L with diagonal 2 and L(k+1,k) = -1 for k < kReach-1: from row 0 the
// solve reaches rows 0 .. kReach-1 and nothing beyond them.
mxArray* chain_matrix(int n) {
    const int nnz = n + kReach - 1;
    mxArray* L = mxCreateSparse_700(n, n, nnz, mxREAL);
    int* colptr = mxGetJc_700(L);
    int* rowind = mxGetIr_700(L);
    double* values = mxGetPr(L);
    int p = 0;
    for (int j = 0; j < n; ++j) {
        colptr[j] = p;
        rowind[p] = j;
        values[p++] = 2.0;
        if (j < kReach - 1) {
            rowind[p] = j + 1;
            values[p++] = -1.0;
        }
    }
    colptr[n] = p;
    return L;
}

mxArray* first_unit_vector(int n) {
    mxArray* b = mxCreateSparse_700(n, 1, 1, mxREAL);
    mxGetJc_700(b)[1] = 1;
    mxGetIr_700(b)[0] = 0;
    mxGetPr(b)[0] = 1.0;
    return b;
}

void SparseRightHandSideCall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string error;
    const mexhost::MexFunction lsolve = mexhost::find_function("bl_lsolve", {BRELLIS_PLUGIN_DIR}, &error);
    if (!lsolve) {
        state.SkipWithError(error.c_str());
        return;
    }
    mxArray* L = chain_matrix(n);
    mxArray* b = first_unit_vector(n);
    for (auto _ : state) {
        mexhost::CallResult result = mexhost::call(lsolve, 1, {L, b});
        if (!result.ok || mxGetJc_700(result.outputs[0])[1] != kReach) {
            state.SkipWithError("the call failed or reached the wrong rows");
            break;
        }
        mexhost::destroy_arrays(result.outputs);
    }
    mxDestroyArray(b);
    mxDestroyArray(L);
}

}  // namespace

BENCHMARK(SparseRightHandSideCall)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
