// Array creation, the inquiry predicates and data layout, and refused or failed creations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <type_traits>

#include "mexhost/host.h"

namespace {

// The calls stand in unevaluated operands, so no predicate ever receives the null pointer, and a
// return type of another size stops the build.
static_assert(sizeof(decltype(mxIsSparse(nullptr))) == 1 && sizeof(decltype(mxIsComplex(nullptr))) == 1 &&
                  sizeof(decltype(mxIsDouble(nullptr))) == 1 && sizeof(mxLogical) == 1,
              "the predicates return a one-byte truth value");
static_assert(std::is_same_v<decltype(mxGetJc(nullptr)), int*> && sizeof(mwIndex) == 4,
              "sparse indices are 32-bit in this runtime");

// One row of the table below: a creation call and the answers the inquiry functions must then
// give. The size in element_bytes is that of one part of an element, so a complex double has 8
// here, not 16; the imaginary part is compared separately with the same size.
struct Created {
    const char* what;
    std::function<mxArray*()> create;
    mxClassID class_id;
    bool sparse;
    bool complex;
    size_t m;
    size_t n;
    size_t element_bytes;
};

// Test listings name a case by what it shows rather than by its bytes.
void PrintTo(const Created& c, std::ostream* out) { *out << c.what; }

class ArrayCreation : public ::testing::TestWithParam<Created> {};

TEST_P(ArrayCreation, GivesTheClassShapeAndZeroedDataAskedFor) {
    const Created& c = GetParam();
    // Taken before the creation, so that equality after mxDestroyArray shows that every block of
    // the array was released.
    const long start = mexhost::live_blocks();
    mxArray* array = c.create();
    // Stops the test on null, because the checks below read through the array.
    ASSERT_NE(array, nullptr);

    EXPECT_EQ(mxGetClassID(array), c.class_id);
    EXPECT_EQ(mxIsSparse(array), c.sparse);
    EXPECT_EQ(mxIsComplex(array), c.complex);
    EXPECT_EQ(mxIsDouble(array), c.class_id == mxDOUBLE_CLASS);
    EXPECT_EQ(mxIsSingle(array), c.class_id == mxSINGLE_CLASS);
    EXPECT_EQ(mxIsLogical(array), c.class_id == mxLOGICAL_CLASS);
    EXPECT_EQ(mxGetM(array), c.m);
    EXPECT_EQ(mxGetN(array), c.n);
    EXPECT_EQ(mxGetNumberOfElements(array), c.m * c.n);
    EXPECT_EQ(mxGetData(array), static_cast<void*>(mxGetPr(array)));
    EXPECT_EQ(mxGetPi(array) != nullptr, c.complex);
    // Sparse data is sized by capacity, not by shape. RealSparse is 5 by 4 with room for 6
    // entries, so 6 * 8 = 48 bytes must be zero, where a full array of that shape would have 160.
    const size_t entries = c.sparse ? static_cast<size_t>(mxGetNzmax_700(array)) : c.m * c.n;
    std::vector<unsigned char> zeros(entries * c.element_bytes, 0);
    EXPECT_EQ(std::memcmp(mxGetData(array), zeros.data(), zeros.size()), 0);
    if (c.complex) {
        EXPECT_EQ(std::memcmp(mxGetPi(array), zeros.data(), zeros.size()), 0);
    }
    if (c.sparse) {
        // There is one column pointer more than there are columns, hence the <=. EmptySparse has
        // no columns and still has one pointer to check.
        for (size_t j = 0; j <= c.n; ++j) EXPECT_EQ(mxGetJc_700(array)[j], 0);
        // The index would wrap around if a capacity of 0 were reported. EmptySparse asks for 0
        // entries, so it relies on the creation raising that to at least one.
        mxGetIr_700(array)[entries - 1] = 1;  // room for the capacity reported
    }
    mxDestroyArray(array);
    EXPECT_EQ(mexhost::live_blocks(), start);
}

// The columns after the creation call are class, sparse, complex, rows, columns and element bytes.
// GoogleTest builds each test's name from the string the last lambda returns, so the first column
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ArrayCreation,
    ::testing::Values(
        Created{"RealDouble", [] { return mxCreateDoubleMatrix(3, 2, mxREAL); }, mxDOUBLE_CLASS, false, false, 3, 2, 8},
        Created{"ComplexDouble", [] { return mxCreateDoubleMatrix_700(2, 2, mxCOMPLEX); }, mxDOUBLE_CLASS, false, true,
                2, 2, 8},
        Created{"Single", [] { return mxCreateNumericMatrix(4, 1, mxSINGLE_CLASS, mxREAL); }, mxSINGLE_CLASS, false,
                false, 4, 1, 4},
        Created{"ComplexSingle", [] { return mxCreateNumericMatrix_700(1, 3, mxSINGLE_CLASS, mxCOMPLEX); },
                mxSINGLE_CLASS, false, true, 1, 3, 4},
        Created{"Int16", [] { return mxCreateNumericMatrix_700(2, 3, mxINT16_CLASS, mxREAL); }, mxINT16_CLASS, false,
                false, 2, 3, 2},
        Created{"RealSparse", [] { return mxCreateSparse(5, 4, 6, mxREAL); }, mxDOUBLE_CLASS, true, false, 5, 4, 8},
        Created{"ComplexSparse", [] { return mxCreateSparse_700(2, 3, 2, mxCOMPLEX); }, mxDOUBLE_CLASS, true, true, 2,
                3, 8},
        Created{"LogicalSparse", [] { return mxCreateSparseLogicalMatrix(3, 3, 4); }, mxLOGICAL_CLASS, true, false, 3,
                3, 1},
        Created{"EmptySparse", [] { return mxCreateSparse_700(0, 0, 0, mxREAL); }, mxDOUBLE_CLASS, true, false, 0, 0,
                8}),
    [](const ::testing::TestParamInfo<Created>& test) { return std::string(test.param.what); });

// A requested capacity of 0 becomes 1, so the index and value pointers are non-null even for a
// matrix without entries.
TEST(SparseArrays, HaveRoomForAtLeastOneEntry) {
    mxArray* array = mxCreateSparse_700(3, 3, 0, mxREAL);

    EXPECT_EQ(mxGetNzmax_700(array), 1);
    EXPECT_NE(mxGetIr_700(array), nullptr);
    EXPECT_NE(mxGetPr(array), nullptr);
    mxDestroyArray(array);
}

// A 0 by 5 matrix has 0 elements and therefore no real block, yet it must still answer as complex
// because it was created so.
TEST(FullArrays, WithoutElementsHaveNoDataButKeepTheirComplexity) {
    mxArray* array = mxCreateDoubleMatrix_700(0, 5, mxCOMPLEX);

    EXPECT_EQ(mxGetNumberOfElements(array), 0u);
    EXPECT_EQ(mxGetPr(array), nullptr);
    EXPECT_TRUE(mxIsComplex(array));
    mxDestroyArray(array);
}

// Tries a negative value as row count, column count and capacity in turn, then two classes the
// numeric creation does not accept. Each refusal is a null result, and the block count shows that
// no partly built array stays behind.
TEST(Creation, RefusesNegativeSizesAndClassesWithoutNumericDataLeavingNothing) {
    const long start = mexhost::live_blocks();

    EXPECT_EQ(mxCreateDoubleMatrix_700(-1, 2, mxREAL), nullptr);
    EXPECT_EQ(mxCreateSparse_700(2, -1, 1, mxREAL), nullptr);
    EXPECT_EQ(mxCreateSparse_700(2, 2, -3, mxREAL), nullptr);
    EXPECT_EQ(mxCreateSparseLogicalMatrix_700(-2, 2, 1), nullptr);
    EXPECT_EQ(mxCreateNumericMatrix_700(1, 1, mxCELL_CLASS, mxREAL), nullptr);
    EXPECT_EQ(mxCreateNumericMatrix_700(1, 1, mxLOGICAL_CLASS, mxREAL), nullptr);
    EXPECT_EQ(mexhost::live_blocks(), start);
}

// An array consists of several blocks, but its creation counts as a single request. A failure
// therefore takes the whole array, and callers that sweep over failures need one step for each
// creation, not one for each block.
TEST(Creation, IsOneAllocationRequestThatFailsWholeWhenInjected) {
    const std::function<mxArray*()> creations[] = {
        [] { return mxCreateDoubleMatrix_700(3, 3, mxCOMPLEX); },
        [] { return mxCreateNumericMatrix_700(2, 2, mxUINT8_CLASS, mxREAL); },
        [] { return mxCreateSparse_700(4, 4, 4, mxCOMPLEX); },
        [] { return mxCreateSparseLogicalMatrix_700(4, 4, 4); },
    };
    const long start = mexhost::live_blocks();
    for (const auto& create : creations) {
        // Restarts the count, so the 1 expected below belongs to this creation alone.
        mexhost::reset_allocations();
        mxDestroyArray(create());
        EXPECT_EQ(mexhost::allocations(), 1);

        // Requests are counted from 1 onwards from this call, so 1 makes the very next creation
        // fail.
        mexhost::fail_allocation(1);
        EXPECT_EQ(create(), nullptr);
        EXPECT_TRUE(mexhost::failure_injected());
        EXPECT_EQ(mexhost::live_blocks(), start);
    }
}

// The setters change what the array reports without touching the other fields: here it has 4 rows,
// 0 columns and room for 3 entries, all at the same time.
TEST(Arrays, TakeNewDimensionsCapacityAndDataPointers) {
    mxArray* array = mxCreateSparse_700(1, 1, 1, mxREAL);
    double* values = static_cast<double*>(mxMalloc(3 * sizeof(double)));
    double* imaginary = static_cast<double*>(mxCalloc(3, sizeof(double)));

    mxSetM(array, 4);
    mxSetN(array, 0);
    mxSetNzmax(array, 3);
    // No call is running that would reclaim a replaced block, so the old one is freed before the
    // pointer to it is overwritten.
    mxFree(mxGetPr(array));
    mxSetPr(array, values);
    mxSetPi(array, imaginary);

    EXPECT_EQ(mxGetM(array), 4u);
    EXPECT_EQ(mxGetN(array), 0u);
    EXPECT_EQ(mxGetNzmax(array), 3);
    EXPECT_EQ(mxGetPr(array), values);
    EXPECT_TRUE(mxIsComplex(array));
    // Detaching the imaginary block makes the array real again and hands the block back to the
    // test, which must free it. The block in values stays attached and goes with the array.
    mxSetPi(array, nullptr);
    EXPECT_FALSE(mxIsComplex(array));
    mxFree(imaginary);
    mxDestroyArray(array);
}

}  // namespace
