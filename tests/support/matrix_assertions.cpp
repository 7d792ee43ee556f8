// Matrix comparisons for GoogleTest: the verdict of same_matrix, and a readable account when it fails.
#include "matrix_assertions.h"

#include <sstream>
#include <string>

#include "matrices.h"

namespace bl_test {

namespace {

// Longer listings are cut: the first entries and the largest difference locate most faults.
constexpr bl_index listed_entries = 40;
// The dense difference is left out for matrices too large to hold densely.
constexpr double dense_limit = 1e6;

bl_index entry_count(const bl_matrix* A) { return A->triplet_nnz >= 0 ? A->triplet_nnz : A->colptr[A->cols]; }

void describe(std::ostream& out, const char* text, const bl_matrix* A) {
    const bool triplet = A->triplet_nnz >= 0;
    const bl_index count = entry_count(A);
    out << "\n  " << text << ": " << A->rows << "-by-" << A->cols << (triplet ? " triplet" : " compressed")
        << (A->values ? "" : " pattern") << ", " << count << " entries, capacity " << A->nzmax << "\n   ";
    if (!triplet) {
        out << " colptr";
        for (bl_index j = 0; j <= A->cols && j <= listed_entries; ++j) out << ' ' << A->colptr[j];
        out << "\n   ";
    }
    for (bl_index p = 0; p < count && p < listed_entries; ++p) {
        out << " (" << A->rowind[p] << ',';
        if (triplet) out << A->colptr[p] << ',';
        if (A->values) out << A->values[p];
        out << ')';
    }
    if (count > listed_entries) out << " ...";
}

// The first storage position (or column pointer) where A and B part, for a pair of one form and size.
std::string first_difference(const bl_matrix* A, const bl_matrix* B) {
    std::ostringstream out;
    const bool triplet = A->triplet_nnz >= 0;
    if (!triplet)
        for (bl_index j = 0; j <= A->cols; ++j)
            if (A->colptr[j] != B->colptr[j]) {
                out << "colptr[" << j << "] is " << A->colptr[j] << " vs " << B->colptr[j];
                return out.str();
            }
    for (bl_index p = 0; p < entry_count(A); ++p) {
        const bool same_place = A->rowind[p] == B->rowind[p] && (!triplet || A->colptr[p] == B->colptr[p]);
        const bool same_value = !A->values || !B->values || A->values[p] == B->values[p];
        if (!same_place || !same_value) {
            out << "entry " << p << " differs";
            return out.str();
        }
    }
    return "values present in only one";
}

}  // namespace

testing::AssertionResult same_matrix_format(const char* a_text, const char* b_text, const bl_matrix* A,
                                            const bl_matrix* B) {
    if (A && B && same_matrix(A, B)) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << a_text << " and " << b_text << " differ";
    if (!A || !B) return failure << ": " << (A ? b_text : a_text) << " is null";
    if (A->rows != B->rows || A->cols != B->cols) {
        failure << " in size";
    } else if (A->triplet_nnz != B->triplet_nnz && (A->triplet_nnz >= 0 || B->triplet_nnz >= 0)) {
        failure << " in form or entry count";
    } else {
        failure << ": " << first_difference(A, B);
        if (static_cast<double>(A->rows) * A->cols <= dense_limit)
            failure << "; largest difference as dense matrices " << max_abs_difference(to_dense(A), to_dense(B));
    }
    std::ostringstream listing;
    listing.precision(17);
    describe(listing, a_text, A);
    describe(listing, b_text, B);
    return failure << listing.str();
}

}  // namespace bl_test
