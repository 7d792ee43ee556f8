// Matrix comparisons for GoogleTest that show both matrices and their largest difference on failure.
#ifndef BRELLIS_TESTS_MATRIX_ASSERTIONS_H
#define BRELLIS_TESTS_MATRIX_ASSERTIONS_H

#include <gtest/gtest.h>

#include "brellis.h"

namespace bl_test {

// Passes when same_matrix(A, B) holds (same form, sizes, entries in storage order, values bit for bit);
// otherwise says where they first part, the largest difference of their values as dense matrices, and
// lists both (the first entries of each, for large ones).
testing::AssertionResult same_matrix_format(const char* a_text, const char* b_text, const bl_matrix* A,
                                            const bl_matrix* B);

}  // namespace bl_test

#define EXPECT_SAME_MATRIX(A, B) EXPECT_PRED_FORMAT2(::bl_test::same_matrix_format, A, B)
#define ASSERT_SAME_MATRIX(A, B) ASSERT_PRED_FORMAT2(::bl_test::same_matrix_format, A, B)

#endif
