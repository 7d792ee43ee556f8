// A test-only plug-in that exposes the host layer's operations one by one; the first input picks one.
//   probe(1, [by_length m n square sparse values], A)  bl_host_check; x = 1 when A passes
//   [p, imax] = probe(2, n, A, lo)                      bl_host_get_index; p as 0-based doubles
//   x = probe(3, n, offset, with_p)                     bl_host_put_index of p = n-1 .. 0 or of null
//   x = probe(4, m, n, capacity)                        bl_host_put_sparse of an m-by-n matrix, no entries
//   probe(5)                                            bl_host_put_sparse of a matrix without values
//   probe(6, length)                                    prints one line of length characters and '\n'
#include <cstring>

#include "bl_host.h"
#include "core/binding.h"
#include "mex.h"

namespace {

double scalar(const mxArray* A) { return mxGetPr(A)[0]; }

mxArray* new_scalar(double value) {
    mxArray* A = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    if (!A) mexErrMsgTxt("out of memory");
    mxGetPr(A)[0] = value;
    return A;
}

void probe_check(mxArray* pargout[], const mxArray* pargin[]) {
    const double* f = mxGetPr(pargin[1]);
    bl_host_check(static_cast<bl_host_size_test>(f[0]), static_cast<bl_index>(f[1]), static_cast<bl_index>(f[2]),
                  static_cast<bl_host_shape>(f[3]), static_cast<bl_host_storage>(f[4]), static_cast<bl_host_data>(f[5]),
                  pargin[2]);
    pargout[0] = new_scalar(1);
}

void probe_get_index(mxArray* pargout[], const mxArray* pargin[]) {
    const bl_index n = static_cast<bl_index>(scalar(pargin[1]));
    bl_index imax = -1;
    bl_index* p = bl_host_get_index(n, pargin[2], &imax, static_cast<bl_index>(scalar(pargin[3])));
    pargout[0] = bl_host_put_index(p, n, 0, BL_HOST_RELEASE_INDEX);
    pargout[1] = new_scalar(imax);
}

void probe_put_index(mxArray* pargout[], const mxArray* pargin[]) {
    const bl_index n = static_cast<bl_index>(scalar(pargin[1]));
    bl_index* p = nullptr;
    if (scalar(pargin[3]) != 0) {
        p = static_cast<bl_index*>(bl_mem_alloc(n, sizeof(bl_index)));
        if (!p) mexErrMsgTxt("out of memory");
        for (bl_index k = 0; k < n; ++k) p[k] = n - 1 - k;
    }
    pargout[0] = bl_host_put_index(p, n, static_cast<bl_index>(scalar(pargin[2])), BL_HOST_RELEASE_INDEX);
}

void probe_put_sparse(mxArray* pargout[], const mxArray* pargin[]) {
    const bl_index m = static_cast<bl_index>(scalar(pargin[1]));
    const bl_index n = static_cast<bl_index>(scalar(pargin[2]));
    bl_matrix* A = bl_matrix_new(m, n, static_cast<bl_index>(scalar(pargin[3])), 1, 0);
    if (!A) mexErrMsgTxt("out of memory");
    for (bl_index j = 0; j <= n; ++j) A->colptr[j] = 0;
    pargout[0] = bl_host_put_sparse(&A);
    if (A) mexErrMsgTxt("handle not cleared");
}

void probe_put_pattern() {
    bl_matrix* A = bl_matrix_new(1, 1, 1, 0, 0);
    if (!A) mexErrMsgTxt("out of memory");
    A->colptr[0] = 0;
    A->colptr[1] = 0;
    bl_host_put_sparse(&A);
}

void probe_print(const mxArray* pargin[]) {
    const size_t length = static_cast<size_t>(scalar(pargin[1]));
    char* line = static_cast<char*>(mxMalloc(length + 1));
    if (!line) mexErrMsgTxt("out of memory");
    std::memset(line, 'a', length);
    line[length] = '\0';
    bl_sys_print("%s\n", line);
    mxFree(line);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int, mxArray* pargout[], int,
                                                                   const mxArray* pargin[]) {
    switch (static_cast<int>(scalar(pargin[0]))) {
        case 1: probe_check(pargout, pargin); break;
        case 2: probe_get_index(pargout, pargin); break;
        case 3: probe_put_index(pargout, pargin); break;
        case 4: probe_put_sparse(pargout, pargin); break;
        case 5: probe_put_pattern(); break;
        case 6: probe_print(pargin); break;
        default: mexErrMsgTxt("unknown probe");
    }
}
