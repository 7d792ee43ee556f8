// Matrix Market writer: sparse arrays as coordinate entries in stored order, full arrays as arrays.
#include <cstdio>

#include "mexhost/matrix_market.h"

namespace mexhost {
namespace {

// Seventeen significant digits are enough to read back the same double, so 0.1 is written as
// 0.10000000000000001. The longest finite result has 24 characters and fits the buffer.
void append_value(std::string* text, double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    *text += buffer;
}

// A plug-in's output may be built by hand; its index arrays are checked before anything is read
// through them.
bool check_sparse(const mxArray* array, std::string* error) {
    const int m = static_cast<int>(mxGetM(array));
    const int n = static_cast<int>(mxGetN(array));
    const int* colptr = mxGetJc_700(array);
    const int* rowind = mxGetIr_700(array);
    // A first pointer of 0, together with the loop below, puts each column's range between 0 and
    // colptr[n].
    if (!colptr || colptr[0] != 0) {
        *error = "sparse array without valid column pointers";
        return false;
    }
    for (int j = 0; j < n; ++j) {
        // Pointers may repeat, which marks an empty column, but may not decrease. Checking each
        // against the capacity also bounds the last one, which limits the row index loop below.
        if (colptr[j + 1] < colptr[j] || colptr[j + 1] > mxGetNzmax_700(array)) {
            *error = "sparse array with column pointers out of order or beyond its capacity";
            return false;
        }
    }
    // An array with no entries may lack both blocks, as nothing is read from them.
    if (colptr[n] > 0 && (!rowind || !mxGetData(array))) {
        *error = "sparse array with entries but no row indices or values";
        return false;
    }
    for (int p = 0; p < colptr[n]; ++p) {
        if (rowind[p] < 0 || rowind[p] >= m) {
            *error = "sparse array with a row index out of range";
            return false;
        }
    }
    return true;
}

// Appends to text without clearing it. The refusals come before the first append, so text is
// unchanged when false is returned.
bool write_sparse(const mxArray* array, std::string* text, std::string* error) {
    const bool pattern = mxIsLogical(array);
    if (!pattern && !mxIsDouble(array)) {
        *error = "cannot write a sparse array of this class";
        return false;
    }
    if (!check_sparse(array, error)) return false;
    // An array marked complex but holding no imaginary block is written as real.
    const bool complex = !pattern && mxIsComplex(array) && mxGetPi(array);
    const int n = static_cast<int>(mxGetN(array));
    const int* colptr = mxGetJc_700(array);
    const int* rowind = mxGetIr_700(array);
    *text += "%%MatrixMarket matrix coordinate ";
    *text += pattern ? "pattern" : complex ? "complex" : "real";
    *text +=
        " general\n" + std::to_string(mxGetM(array)) + " " + std::to_string(n) + " " + std::to_string(colptr[n]) + "\n";
    for (int j = 0; j < n; ++j) {
        // Indices are stored from 0 and written from 1. Column pointers 0, 2, 3 with rows 0, 2, 1
        // give the positions "1 1", "3 1" and "2 2".
        for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
            *text += std::to_string(rowind[p] + 1) + " " + std::to_string(j + 1);
            if (!pattern) {
                *text += ' ';
                append_value(text, mxGetPr(array)[p]);
            }
            if (complex) {
                *text += ' ';
                append_value(text, mxGetPi(array)[p]);
            }
            *text += '\n';
        }
    }
    return true;
}

bool write_full(const mxArray* array, std::string* text, std::string* error) {
    const bool single = mxIsSingle(array);
    if (!single && !mxIsDouble(array)) {
        *error = "cannot write a full array of this class";
        return false;
    }
    const std::size_t count = mxGetNumberOfElements(array);
    const bool complex = mxIsComplex(array);
    // Empty arrays pass without data, because the runtime allocates no block for zero bytes.
    if (count > 0 && (!mxGetData(array) || (complex && !mxGetPi(array)))) {
        *error = "full array without its data";
        return false;
    }
    // Widening a float to double is exact, so one format serves both classes; the float nearest
    // 0.1 is written as 0.10000000149011612.
    auto element = [single](const void* data, std::size_t k) {
        return single ? static_cast<double>(static_cast<const float*>(data)[k]) : static_cast<const double*>(data)[k];
    };
    *text += "%%MatrixMarket matrix array ";
    *text += complex ? "complex" : "real";
    *text += " general\n" + std::to_string(mxGetM(array)) + " " + std::to_string(mxGetN(array)) + "\n";
    // Storage order is already column by column, the order read_array expects.
    for (std::size_t k = 0; k < count; ++k) {
        append_value(text, element(mxGetData(array), k));
        if (complex) {
            *text += ' ';
            append_value(text, element(mxGetPi(array), k));
        }
        *text += '\n';
    }
    return true;
}

}  // namespace

bool write_matrix_market(const mxArray* array, std::string* text, std::string* error) {
    // Tested first because mxIsSparse reads through the pointer.
    if (!array) {
        *error = "no array";
        return false;
    }
    return mxIsSparse(array) ? write_sparse(array, text, error) : write_full(array, text, error);
}

}  // namespace mexhost
