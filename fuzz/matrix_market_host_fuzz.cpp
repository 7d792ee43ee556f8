// Fuzz harness: arbitrary bytes as a Matrix Market text for the runtime stand-in's reader; whatever it
// accepts must be a well-formed array that survives a write and a second read unchanged, and nothing leaks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mexhost/host.h"
#include "mexhost/matrix_market.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invalid array: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) violated(what);
}

// Declared sizes needing more than this are refused by the reader itself, before it allocates; a
// file may legitimately declare a million columns with no entries, which is large but correct.
constexpr std::uint64_t memory_limit = std::uint64_t{64} << 20;

void check_sparse(const mxArray* A) {
    const long m = static_cast<long>(mxGetM(A)), n = static_cast<long>(mxGetN(A));
    const int* colptr = mxGetJc_700(A);
    const int* rowind = mxGetIr_700(A);
    require(colptr[0] == 0, "first column pointer");
    for (long j = 0; j < n; ++j) {
        require(colptr[j + 1] >= colptr[j], "column pointers decrease");
        for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
            require(rowind[p] >= 0 && rowind[p] < m, "row index outside the matrix");
            require(p == colptr[j] || rowind[p] > rowind[p - 1], "rows not increasing within a column");
        }
    }
    require(colptr[n] <= mxGetNzmax_700(A), "more entries than capacity");
}

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_doubles(const double* a, const double* b, size_t count) {
    if (!a || !b) return a == b;
    for (size_t k = 0; k < count; ++k)
        if (!same_value(a[k], b[k])) return false;
    return true;
}

bool same_array(const mxArray* A, const mxArray* B) {
    if (mxGetClassID(A) != mxGetClassID(B) || mxIsSparse(A) != mxIsSparse(B) || mxIsComplex(A) != mxIsComplex(B) ||
        mxGetM(A) != mxGetM(B) || mxGetN(A) != mxGetN(B))
        return false;
    if (!mxIsSparse(A)) {
        const size_t count = mxGetNumberOfElements(A);
        // An empty array may hold no data block at all, and memcmp must not be given a null pointer.
        if (count == 0) return true;
        if (mxIsSingle(A)) return std::memcmp(mxGetData(A), mxGetData(B), count * sizeof(float)) == 0;
        return same_doubles(mxGetPr(A), mxGetPr(B), count) && same_doubles(mxGetPi(A), mxGetPi(B), count);
    }
    const size_t n = mxGetN(A);
    const int* colptr = mxGetJc_700(A);
    if (std::memcmp(colptr, mxGetJc_700(B), (n + 1) * sizeof(int)) != 0) return false;
    const size_t nnz = static_cast<size_t>(colptr[n]);
    if (std::memcmp(mxGetIr_700(A), mxGetIr_700(B), nnz * sizeof(int)) != 0) return false;
    if (mxIsLogical(A)) return true;
    return same_doubles(mxGetPr(A), mxGetPr(B), nnz) && same_doubles(mxGetPi(A), mxGetPi(B), nnz);
}

void read_and_check(const std::string& text, bool as_single) {
    std::string error;
    mxArray* A = mexhost::parse_matrix_market(text, "input", as_single, &error, memory_limit);
    if (!A) {
        require(!error.empty(), "refusal without a message");
        return;
    }
    if (mxIsSparse(A)) check_sparse(A);
    std::string written;
    if (mexhost::write_matrix_market(A, &written, &error)) {
        mxArray* B = mexhost::parse_matrix_market(written, "written", as_single, &error, memory_limit);
        if (!B) violated("the written text is not read back");
        require(same_array(A, B), "the written text reads back as a different array");
        mxDestroyArray(B);
    }
    mxDestroyArray(A);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const long live_before = mexhost::live_blocks();
    read_and_check(text, false);
    read_and_check(text, true);
    require(mexhost::live_blocks() == live_before, "blocks left live");
    return 0;
}
