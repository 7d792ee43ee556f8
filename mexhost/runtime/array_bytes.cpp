// Snapshots of arrays as bytes, for hosts that check a plug-in left its inputs unchanged.
#include "mex.h"
#include "mexhost/host.h"
#include "runtime/state.h"

namespace mexhost {

// Holds contents and shape but no addresses, so a block moved without a change compares equal.
std::vector<unsigned char> array_bytes(const mxArray* A) {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* p, size_t size) {
        if (!p) return;
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + size);
    };
    const size_t columns = mxGetN(A);
    // Leading with the shape keeps a 2-by-3 array distinct from a 3-by-2 one with the same values.
    const size_t shape[] = {mxGetM(A), columns, static_cast<size_t>(mxGetClassID(A)), mxIsSparse(A), mxIsComplex(A)};
    add(shape, sizeof shape);
    const size_t element = detail::element_size(mxGetClassID(A));
    size_t count = mxGetNumberOfElements(A);
    if (mxIsSparse(A)) {
        const int* colptr = mxGetJc_700(A);
        // Only the entries in use are copied. Slots up to the capacity may never have been
        // written, so just the capacity number is recorded.
        count = static_cast<size_t>(colptr[columns]);
        const int capacity = mxGetNzmax_700(A);
        add(&capacity, sizeof capacity);
        add(colptr, (columns + 1) * sizeof(int));
        add(mxGetIr_700(A), count * sizeof(int));
    }
    add(mxGetData(A), count * element);
    if (mxIsComplex(A)) add(mxGetPi(A), count * element);
    return bytes;
}

}  // namespace mexhost
