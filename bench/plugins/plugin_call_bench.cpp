// Whole plug-in calls through the runtime stand-in against the library solve each one makes plus one copy
// of b, on nested-dissection grid factors, dense and sparse b; what the stand-in adds is measured apart.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grid_factor.h"
#include "mexhost/host.h"

namespace {

using bl_test::Matrix;

// Seconds per call of f: batches long enough for the clock, the fastest of several batches.
double seconds_per_call(const std::function<void()>& f) {
    int batch = 1;
    while (bench::min_seconds(1,
                              [&] {
                                  for (int k = 0; k < batch; ++k) f();
                              }) < 2e-4 &&
           batch < (1 << 22))
        batch *= 4;
    return bench::min_seconds(bench::repeats_for(8e-4, 0.3),
                              [&] {
                                  for (int k = 0; k < batch; ++k) f();
                              }) /
           batch;
}

// A host sparse array holding A's arrays, copied.
mxArray* host_sparse(const bl_matrix* A) {
    const bl_index nnz = A->colptr[A->cols];
    mxArray* H = mxCreateSparse_700(A->rows, A->cols, nnz, mxREAL);
    std::memcpy(mxGetJc_700(H), A->colptr, (A->cols + 1) * sizeof(bl_index));
    std::memcpy(mxGetIr_700(H), A->rowind, nnz * sizeof(bl_index));
    std::memcpy(mxGetPr(H), A->values, nnz * sizeof(double));
    return H;
}

// The stand-in alone serving the host calls a plug-in call makes, with no library work between them:
// dispatch, the argument queries, the allocations and the result array; the bench destroys the result as
// after a real call. This is the stand-in's own cost, kept out of the ratio.
std::function<void()> stand_in(const mexhost::EntryPoint& entry, const std::vector<const mxArray*>& inputs) {
    return [entry, inputs] {
        mexhost::CallResult r = mexhost::call(entry, 1, inputs);
        mexhost::destroy_arrays(r.outputs);
    };
}

struct Times {
    double call = 1e300, stand_in = 1e300, library = 1e300;
};

// Three rounds, each timing the call, the stand-in and the library in turn, so that a busy spell of a
// shared machine cannot favour one of them; the fastest of each.
Times interleaved(const std::function<void()>& call, const std::function<void()>& host,
                  const std::function<void()>& library) {
    Times t;
    for (int r = 0; r < 3; ++r) {
        t.call = std::min(t.call, seconds_per_call(call));
        t.stand_in = std::min(t.stand_in, seconds_per_call(host));
        t.library = std::min(t.library, seconds_per_call(library));
    }
    return t;
}

// The argument queries of the checks on L and on b.
bool query_arguments(const mxArray* pargin[]) {
    bool odd = false;
    for (int k = 0; k < 2; ++k)
        odd |= mxGetM(pargin[k]) == 0 || mxGetN(pargin[k]) == 0 || mxIsComplex(pargin[k]) || !mxIsSparse(pargin[k]) ||
               mxGetJc_700(pargin[k]) == nullptr || mxGetPr(pargin[k]) == nullptr;
    return odd;
}

void dense_host_calls(int, mxArray* out[], int, const mxArray* pargin[]) {
    query_arguments(pargin);
    out[0] = mxCreateDoubleMatrix_700(static_cast<int>(mxGetN(pargin[0])), 1, mxREAL);
}

// Workspaces, the result matrix's record and arrays, the host's empty sparse array whose arrays are
// replaced by the result's, made persistent, and the frees.
void sparse_host_calls(int, mxArray* out[], int, const mxArray* pargin[], int reach) {
    query_arguments(pargin);
    const size_t n = mxGetN(pargin[0]);
    void* xi = mxMalloc(2 * n * sizeof(bl_index));
    void* x = mxMalloc(n * sizeof(double));
    void* record = mxCalloc(1, sizeof(bl_matrix));
    int* colptr = static_cast<int*>(mxMalloc(2 * sizeof(bl_index)));
    int* rowind = static_cast<int*>(mxMalloc(reach * sizeof(bl_index)));
    double* values = static_cast<double*>(mxMalloc(reach * sizeof(double)));
    out[0] = mxCreateSparse_700(0, 0, 0, mxREAL);
    mxSetM_700(out[0], static_cast<int>(n));
    mxSetN_700(out[0], 1);
    mxSetNzmax_700(out[0], reach);
    mxFree(mxGetJc_700(out[0]));
    mxFree(mxGetIr_700(out[0]));
    mxFree(mxGetPr(out[0]));
    mxSetJc_700(out[0], colptr);
    mxSetIr_700(out[0], rowind);
    mxSetPr(out[0], values);
    mexMakeMemoryPersistent(colptr);
    mexMakeMemoryPersistent(rowind);
    mexMakeMemoryPersistent(values);
    mxFree(record);
    mxFree(x);
    mxFree(xi);
}

void print_row(const char* kind, bl_index n, bl_index nnz, const Times& t) {
    std::printf("%-8s %-9d %-10d %12.3f %12.3f %12.3f %8.3f\n", kind, n, nnz, t.call * 1e6, t.stand_in * 1e6,
                t.library * 1e6, (t.call - t.stand_in) / t.library);
}

void ratios(const mexhost::MexFunction lsolve, bl_index side) {
    Matrix L = bench::grid_factor(side);
    const bl_index n = L->cols;
    mxArray* HL = host_sparse(L.get());

    // Dense b.
    mxArray* Hb = mxCreateDoubleMatrix_700(n, 1, mxREAL);
    for (bl_index i = 0; i < n; ++i) mxGetPr(Hb)[i] = 1.0 + (i % 5);
    std::vector<double> x(n);
    const Times dense = interleaved(
        [&] {
            mexhost::CallResult r = mexhost::call(lsolve, 1, {HL, Hb});
            mexhost::destroy_arrays(r.outputs);
        },
        stand_in(dense_host_calls, {HL, Hb}),
        [&] {
            std::memcpy(x.data(), mxGetPr(Hb), n * sizeof(double));
            bl_lower_solve(L.get(), x.data());
        });
    print_row("dense", n, L->colptr[n], dense);

    // Sparse b with ten entries.
    std::mt19937 rng(static_cast<uint32_t>(side));
    std::uniform_int_distribution<bl_index> row(0, n - 1);
    std::vector<bl_test::Entry> e;
    for (int k = 0; k < 10; ++k) e.push_back({row(rng), 0, 1.0 + k});
    Matrix B = bl_test::make_matrix(n, 1, e);
    mxArray* HB = host_sparse(B.get());
    std::vector<bl_index> xi(2 * static_cast<size_t>(n));
    std::vector<double> b_copy(B->colptr[1]);
    // The reach sizes the stand-in's result as the plug-in sizes its own.
    const bl_index reach = n - bl_solution_pattern(L.get(), B.get(), 0, xi.data(), nullptr);
    const Times sparse = interleaved(
        [&] {
            mexhost::CallResult r = mexhost::call(lsolve, 1, {HL, HB});
            mexhost::destroy_arrays(r.outputs);
        },
        stand_in([reach](int nargout, mxArray* out[], int nargin,
                         const mxArray* pargin[]) { sparse_host_calls(nargout, out, nargin, pargin, reach); },
                 {HL, HB}),
        [&] {
            std::memcpy(b_copy.data(), B->values, b_copy.size() * sizeof(double));
            bl_sparse_solve(L.get(), B.get(), 0, xi.data(), x.data(), nullptr, 1);
        });
    print_row("sparse", n, L->colptr[n], sparse);
    mxDestroyArray(HB);
    mxDestroyArray(Hb);
    mxDestroyArray(HL);
}

}  // namespace

int main() {
    std::string error;
    const mexhost::MexFunction lsolve = mexhost::find_function("bl_lsolve", {BRELLIS_PLUGIN_DIR}, &error);
    if (!lsolve) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("bl_lsolve calls through the runtime stand-in (microseconds; sparse b: 10 entries)\n");
    std::printf("ratio = (call - stand-in) / (library solve + copy of b)\n");
    std::printf("%-8s %-9s %-10s %12s %12s %12s %8s\n", "b", "n", "nnz(L)", "call", "stand-in", "library", "ratio");
    for (const bl_index side : {10, 32, 100, 316, 1000}) ratios(lsolve, side);
    return 0;
}
