// The side-by-side programs' shared harness: problems, METIS's order and MUMPS's set-up.
#include "peer_harness.h"

#include <dlfcn.h>
#include <metis.h>

#include <cstdio>

namespace bl_peer {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void set_blas_threads(int count) {
    using SetThreads = void (*)(int);
    // Looked up by name in the running process, so the program needs no link-time OpenBLAS symbol;
    // with another BLAS the lookup gives null and nothing is set.
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(count);
}

bl_test::Matrix read_triplets(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    bl_test::Matrix T(bl_triplet_load(f));
    std::fclose(f);
    if (!T) return nullptr;
    // A failed compression leaves A null, which skips the summing and is returned as null.
    bl_test::Matrix A(bl_triplet_compress(T.get()));
    if (A && !bl_sum_duplicates(A.get())) return nullptr;
    return A;
}

std::vector<bl_index> nested_dissection(const bl_matrix* M) {
    idx_t n = M->cols;
    std::vector<idx_t> xadj(1, 0), adjncy;
    for (bl_index j = 0; j < M->cols; ++j) {
        // METIS wants no self-loops and each edge listed from both ends, so M must hold both
        // triangles.
        for (bl_index p = M->colptr[j]; p < M->colptr[j + 1]; ++p)
            if (M->rowind[p] != j) adjncy.push_back(M->rowind[p]);
        xadj.push_back(static_cast<idx_t>(adjncy.size()));
    }
    std::vector<idx_t> perm(n), iperm(n);
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    // METIS's perm already lists old positions in new order, and iperm is its inverse, required by
    // the call but unused here.
    if (METIS_NodeND(&n, xadj.data(), adjncy.data(), nullptr, options, perm.data(), iperm.data()) != METIS_OK)
        return {};
    return std::vector<bl_index>(perm.begin(), perm.end());
}

void run_each(const std::vector<std::string>& names, int width, const std::function<Problem(const std::string&)>& make,
              const std::function<void(const Problem&)>& run) {
    for (const std::string& name : names) {
        // The problem lives for one pass, so its matrix is freed before the next is made.
        const Problem problem = make(name);
        if (!problem.A) {
            std::printf("%-*s could not be read\n", width, name.c_str());
            continue;
        }
        run(problem);
        std::fflush(stdout);
    }
}

Mumps::Mumps(const bl_matrix* A, const std::vector<bl_index>& p, int sym,
             const std::function<void(DMUMPS_STRUC_C&)>& configure) {
    const bl_index n = A->cols;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index q = A->colptr[j]; q < A->colptr[j + 1]; ++q)
            if (!sym || A->rowind[q] <= j) {
                // MUMPS counts rows and columns from 1.
                rows.push_back(A->rowind[q] + 1);
                cols.push_back(j + 1);
                values.push_back(A->values[q]);
            }
    order.resize(n);
    // For example, p = {2, 0, 1} gives order = {2, 3, 1}.
    for (bl_index k = 0; k < n; ++k) order[p[k]] = k + 1;  // position of each variable in the pivot order
    id.comm_fortran = -987654;                             // the communicator of all processes, here one
    id.par = 1;
    id.sym = sym;
    id.job = -1;
    // Job -1 reads comm_fortran, par and sym and fills in the default controls, so those come
    // before it and every icntl change after it.
    dmumps_c(&id);
    id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;  // no messages
    id.icntl[3] = 0;
    id.icntl[6] = 1;  // the order given in perm_in
    if (configure) configure(id);
    id.n = n;
    id.nnz = static_cast<MUMPS_INT8>(values.size());
    // MUMPS gets pointers, not copies: the vectors are members so that they outlive the
    // constructor, and must not be resized while id is in use.
    id.irn = rows.data();
    id.jcn = cols.data();
    id.a = values.data();
    id.perm_in = order.data();
    id.job = 1;
    dmumps_c(&id);
    // Negative infog[0] is an error; positive values are only warnings.
    ok = id.infog[0] >= 0;
}

Mumps::~Mumps() {
    // Job -2 releases what MUMPS allocated for this instance; the member vectors are destroyed
    // afterwards.
    id.job = -2;
    dmumps_c(&id);
}

double Mumps::factor() {
    // Job 2 reuses the constructor's analysis, so repeated calls time the numeric work alone.
    id.job = 2;
    const Clock::time_point t = Clock::now();
    dmumps_c(&id);
    const double elapsed = seconds_since(t);
    return id.infog[0] < 0 ? -1 : elapsed;
}

}  // namespace bl_peer
