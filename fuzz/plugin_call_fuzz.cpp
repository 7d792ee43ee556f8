// Fuzz harness: the four plug-ins called in-process through the runtime stand-in with host arrays of
// any class, shape, sparsity, complexity and values built from the input. Every call must return or
// raise a host error, leave its inputs as they were, and leave nothing live once its outputs are gone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "mexhost/host.h"
#include "plugin_descriptors.h"

namespace {

// The message goes to stderr before abort() ends the process, so the reason stands beside the
// crash that the fuzzing engine records for the input.
[[noreturn]] void violated(const std::string& what) {
    std::fprintf(stderr, "plug-in call fault: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds) violated(what);
}

// Reads the input byte by byte; past its end every byte reads as 0.
class Bytes {
public:
    // Keeps only the pointer, so the input must outlive this reader.
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Values a solve is likely to trip on, and now and then raw bits.
double next_value(Bytes& in) {
    // The values include infinities, a NaN, a negative zero and the smallest subnormal. Because
    // 0.0 is among them too, a sparse array can hold explicitly stored zeros.
    static const double special[] = {0.0,
                                     1.0,
                                     -1.0,
                                     2.0,
                                     0.5,
                                     -0.0,
                                     1e-300,
                                     1e300,
                                     5e-324,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     3.0,
                                     -7.25,
                                     1e-8};
    const uint8_t pick = in.next();
    const size_t count = sizeof special / sizeof special[0];
    // 240 is 16 times the 15 table entries, so each special value is equally likely; the 16 picks
    // from 240 up take raw bits instead. A change to the table's length upsets this balance but
    // cannot index outside it.
    if (pick < 240) return special[pick % count];
    uint64_t bits = 0;
    // The first byte read becomes the most significant: 3F F0 followed by six zero bytes gives
    // 1.0.
    for (int k = 0; k < 8; ++k) bits = bits << 8 | in.next();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Bytes per element, used to fill the data of full arrays that are not double. A class not listed
// counts as one byte, so a wider class added to full_from needs a case here or its data is only
// partly filled.
size_t element_size(mxClassID id) {
    switch (id) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS: return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS: return 4;
        case mxLOGICAL_CLASS: return sizeof(mxLogical);
        default: return 1;
    }
}

// A sparse array with sorted, distinct rows in every column (what a host always holds), the rows of
// each column picked by a bit mask, and a capacity of the entries plus up to three.
mxArray* sparse_from(Bytes& in, int m, int n, uint8_t kind) {
    // The rows are gathered before the array is created, since its capacity must be known by then.
    std::vector<std::vector<int>> rows(static_cast<size_t>(n));
    int nnz = 0;
    for (int j = 0; j < n; ++j) {
        uint32_t mask = 0;
        for (int b = 0; b < 3; ++b) mask = mask << 8 | in.next();
        for (int i = 0; i < m; ++i)
            if (mask >> (i % 24) & 1) rows[j].push_back(i);
        nnz += static_cast<int>(rows[j].size());
    }
    const int nzmax = nnz + in.next() % 4;
    // kind % 3 picks the flavour: 0 real, 1 complex, 2 logical.
    const bool logical = kind % 3 == 2;
    const bool complex = kind % 3 == 1;
    mxArray* A = logical ? mxCreateSparseLogicalMatrix_700(m, n, nzmax)
                         : mxCreateSparse_700(m, n, nzmax, complex ? mxCOMPLEX : mxREAL);
    if (!A) return nullptr;
    int* colptr = mxGetJc_700(A);
    int* rowind = mxGetIr_700(A);
    int p = 0;
    for (int j = 0; j < n; ++j) {
        // Each column's start is the number of entries placed so far: rows {0,2}, {} and {1} give
        // the pointers 0, 2, 2, 3, the last one written after the loop.
        colptr[j] = p;
        for (int i : rows[j]) rowind[p++] = i;
    }
    colptr[n] = p;
    if (logical) {
        mxLogical* data = static_cast<mxLogical*>(mxGetData(A));
        // A sparse logical array stores just its true elements, so no input bytes are spent on
        // values.
        for (int k = 0; k < nnz; ++k) data[k] = true;
        return A;
    }
    for (int k = 0; k < nnz; ++k) mxGetPr(A)[k] = next_value(in);
    if (complex)
        for (int k = 0; k < nnz; ++k) mxGetPi(A)[k] = next_value(in);
    return A;
}

mxArray* full_from(Bytes& in, int m, int n, uint8_t kind) {
    static const mxClassID classes[] = {mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS,
                                        mxINT32_CLASS,  mxUINT8_CLASS,  mxLOGICAL_CLASS};
    const mxClassID id = classes[kind % 6];
    const bool complex = kind % 6 == 1;
    mxArray* A = mxCreateNumericMatrix_700(m, n, id, complex ? mxCOMPLEX : mxREAL);
    if (!A) return nullptr;
    const size_t count = static_cast<size_t>(m) * static_cast<size_t>(n);
    // An empty array is returned before its data pointers are touched.
    if (count == 0) return A;
    if (id == mxDOUBLE_CLASS) {
        for (size_t k = 0; k < count; ++k) mxGetPr(A)[k] = next_value(in);
        if (complex)
            for (size_t k = 0; k < count; ++k) mxGetPi(A)[k] = next_value(in);
    } else {
        unsigned char* data = static_cast<unsigned char*>(mxGetData(A));
        // Raw bytes give singles of any bit pattern, NaNs included, and logicals whose bytes are
        // neither 0 nor 1.
        for (size_t k = 0; k < count * element_size(id); ++k) data[k] = in.next();
    }
    return A;
}

// The first input is mostly square, as a solve needs, and the second mostly n-by-1.
mxArray* array_from(Bytes& in, int position, int order) {
    const uint8_t kind = in.next();
    const uint8_t shape = in.next();
    // Gives m from 0 to 16 and n from 0 to 15: shape 0x35 is 53, so m = 53 % 17 = 2 and n = 3.
    int m = shape % 17, n = (shape >> 4) % 17;
    // Bit 0x10 fits the shape to a solve: the first array becomes square, a later one order-by-1.
    // Without it the sizes stay unrelated, so mismatched arrays reach the plug-ins as well.
    if (kind & 0x10) {
        if (position == 0) n = m;
        else {
            m = order;
            n = 1;
        }
    }
    // The same byte selects the storage and, by its remainder, the class: 0x31 is 49, and 49 % 6 =
    // 1 makes a full complex double. An exhausted input gives kind 0 and shape 0, a 0-by-0 real
    // sparse array.
    return kind & 0x20 ? full_from(in, m, n, kind) : sparse_from(in, m, n, kind);
}

// A result is an n-by-1 double array; a sparse one lists distinct rows within its capacity.
void check_result(const mxArray* X, int order) {
    require(X != nullptr, "empty output slot");
    require(mxIsDouble(X) && !mxIsComplex(X), "result is not real double");
    require(mxGetM(X) == static_cast<size_t>(order) && mxGetN(X) == 1, "result is not n-by-1");
    if (!mxIsSparse(X)) return;
    const int* colptr = mxGetJc_700(X);
    const int* rowind = mxGetIr_700(X);
    // The entry count is held against the capacity first, because the loop below reads rowind up
    // to it.
    require(colptr[0] == 0 && colptr[1] >= 0 && colptr[1] <= mxGetNzmax_700(X), "result pointers");
    std::vector<char> seen(static_cast<size_t>(order), 0);
    for (int p = 0; p < colptr[1]; ++p) {
        // The range test must come before the lookup in seen, which has just order elements. Rows
        // need not be in increasing order.
        require(rowind[p] >= 0 && rowind[p] < order, "result row outside the matrix");
        require(!seen[rowind[p]], "result row listed twice");
        seen[rowind[p]] = 1;
    }
}

// Loads a plug-in on its first use and keeps the entry point for later inputs. A failed load
// aborts, as the run would otherwise test nothing.
mexhost::MexFunction plugin(int which) {
    static mexhost::MexFunction loaded[std::size(bl_test::kPluginDescriptors)] = {};
    const char* name = bl_test::kPluginDescriptors[which].name;
    if (!loaded[which]) {
        std::string error;
        loaded[which] = mexhost::find_function(name, {BRELLIS_PLUGIN_DIR}, &error);
        if (!loaded[which]) violated("cannot load " + std::string(name) + ": " + error);
    }
    return loaded[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    // One byte sets up the call: bits 0-1 the plug-in, bits 2-3 the output count, bits 4-5 the
    // index into input_counts. 0x05 calls plug-in 1 with one output and two inputs.
    const uint8_t call = in.next();
    const int which = call & 3;
    const int nargout = (call >> 2) & 3;
    // Two appears twice, so half of the selections ask for the count that a successful call needs.
    static const int input_counts[] = {2, 2, 1, 3};
    const int nargin = input_counts[(call >> 4) & 3];
    const mexhost::MexFunction entry = plugin(which);

    // Counted after plugin() has loaded the entry point, so blocks that loading might leave live
    // are not blamed on the call.
    const long live_before = mexhost::live_blocks();
    std::vector<mxArray*> inputs;
    for (int k = 0; k < nargin; ++k) {
        // The column count of the first array is the length that a matching right-hand side needs.
        const int order = inputs.empty() ? 0 : static_cast<int>(mxGetN(inputs[0]));
        mxArray* A = array_from(in, k, order);
        // An array that could not be created is left out, so the call may receive fewer than
        // nargin inputs; the checks below go by inputs.size().
        if (A) inputs.push_back(A);
    }
    // Comparing bytes instead of values lets an unchanged NaN compare equal and tells 0.0 from
    // -0.0.
    std::vector<std::vector<unsigned char>> before;
    for (const mxArray* A : inputs) before.push_back(mexhost::array_bytes(A));

    mexhost::CallResult result = mexhost::call(entry, nargout, {inputs.begin(), inputs.end()});
    if (result.ok) {
        // Zero requested outputs may succeed too, and the first output slot is checked even then.
        // The size test also guarantees that inputs[0] exists for the next line.
        require(nargout <= 1 && inputs.size() == 2, "a call with wrong argument counts succeeded");
        check_result(result.outputs[0], static_cast<int>(mxGetN(inputs[0])));
    } else {
        require(!result.error.empty(), "a failed call without a message");
    }
    for (size_t k = 0; k < inputs.size(); ++k)
        require(mexhost::array_bytes(inputs[k]) == before[k], "input " + std::to_string(k) + " was changed");
    // Outputs and inputs are both released before the final count, since either would still show
    // up in it as live blocks.
    mexhost::destroy_arrays(result.outputs);
    for (mxArray* A : inputs) mxDestroyArray(A);
    require(mexhost::live_blocks() == live_before, "blocks left live");
    return 0;
}
