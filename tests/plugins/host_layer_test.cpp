// The host layer's operations one by one, through a probe plug-in: checks by length and dimension,
// index vectors in and out, handing a matrix over, and console output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mexhost/host.h"
#include "plugin_support.h"

namespace {

using bl_plugin_test::Array;
using bl_plugin_test::dense_array;
using bl_plugin_test::values_of;

// Sends small hand-worked inputs to a probe plug-in, whose first argument picks the operation, and
// compares the outputs or the exact error text. The tests hold their inputs as Array objects and
// pass raw pointers from get(), so each Array has to stay alive until the call returns. The
// fixture compares the host's live blocks around each test, which turns anything left allocated
// into a failure of that test.
Array scalar(double value) { return dense_array(1, 1, {value}); }

class HostLayerTest : public testing::Test {
protected:
    // SetUp runs before the test body creates its arrays and TearDown after its locals are
    // destroyed, so arrays held in local variables do not count as left over.
    void SetUp() override { live_before_ = mexhost::live_blocks(); }
    void TearDown() override { EXPECT_EQ(mexhost::live_blocks(), live_before_) << "blocks left live"; }

    static bl_plugin_test::Outcome probe(int nargout, const std::vector<const mxArray*>& inputs) {
        return bl_plugin_test::call_plugin("bl_host_probe", nargout, inputs);
    }

private:
    long live_before_ = 0;
};

TEST_F(HostLayerTest, CheckComparesLengthOrEachDimensionAsAsked) {
    struct Case {
        std::vector<double> flags;  // by_length, m, n, square, sparse, values
        int rows, cols;
        const char* expected;  // null: passes
    };
    const Case cases[] = {
        {{1, 6, 1, 0, 0, 1}, 2, 3, nullptr},  // any shape with m*n elements
        {{1, 5, 1, 0, 0, 1}, 2, 3, "wrong length"},
        {{1, -1, 1, 0, 0, 1}, 2, 3, nullptr},           // a size of -1 leaves the length free
        {{0, 3, 2, 0, 0, 1}, 2, 2, "wrong dimension"},  // rows compared first
        {{0, 2, 3, 0, 0, 1}, 2, 2, "wrong dimension"},
        {{0, -1, 2, 0, 0, 1}, 7, 2, nullptr},
        {{0, -1, -1, 1, 0, 1}, 2, 3, "matrix must be square"},
        {{0, 3, 2, 1, 0, 1}, 2, 3, "wrong dimension"},  // sizes before squareness
        {{0, -1, -1, 0, 1, 1}, 2, 3, "matrix must be sparse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "-by-" << c.cols << " expecting "
                                        << (c.expected ? c.expected : "a pass"));
        // Operation 1 runs the check. The flags travel as one row of six numbers, in the order
        // noted in the struct, so a change to that order has to be made in the plug-in too.
        const Array op = scalar(1), flags = dense_array(1, 6, c.flags);
        // The matrix is full and holds ones, so the case that asks for a sparse one has to fail
        // whatever its shape.
        const Array A = dense_array(c.rows, c.cols, std::vector<double>(c.rows * c.cols, 1.0));

        const auto outcome = probe(1, {op.get(), flags.get(), A.get()});

        EXPECT_EQ(outcome.ok, c.expected == nullptr);
        if (c.expected) {
            EXPECT_EQ(outcome.error, c.expected);
        }
    }
}

TEST_F(HostLayerTest, CheckWithoutValuesAcceptsComplexAndLogicalSparsePatterns) {
    const bl_test::Matrix A = bl_test::make_matrix(2, 2, {{0, 0, 1}, {1, 1, 1}});
    // This row and the next differ only in the last flag, the one for values. With 0 the complex
    // and the logical matrix both pass; with 1 the same logical matrix is refused for its class.
    const Array op = scalar(1), pattern_flags = dense_array(1, 6, {0, -1, -1, 1, 1, 0});
    const Array values_flags = dense_array(1, 6, {0, -1, -1, 1, 1, 1});
    const Array complex = bl_plugin_test::complex_sparse_array(A.get());
    const Array logical = bl_plugin_test::logical_sparse_array(A.get());

    EXPECT_TRUE(probe(1, {op.get(), pattern_flags.get(), complex.get()}).ok);
    EXPECT_TRUE(probe(1, {op.get(), pattern_flags.get(), logical.get()}).ok);
    EXPECT_EQ(probe(1, {op.get(), values_flags.get(), logical.get()}).error, "matrix must be double");
}

TEST_F(HostLayerTest, IndicesAreTruncatedTowardZeroAndMadeZeroBased) {
    struct Case {
        std::vector<double> indices;
        // The bound applies to the truncated index while it is still 1-based: with lo 1, -0.5
        // becomes 0 and is refused, and with lo 2 the index 1 is refused.
        double lo;
        std::vector<double> expected;  // 0-based; empty for "index out of bounds"
        // The largest truncated index before 1 is subtracted, and at least 0: {1.9, 3, 2} becomes
        // 1, 3, 2 and gives 3.
        double imax;
    };
    // The value 0.7 shows that truncation comes first: it gives 0 and then -1, while subtracting
    // first would give -0.3 and then 0. NAN and 1e10 have no 32-bit value, so they must be refused
    // before any conversion. 2147483647 still fits.
    const Case cases[] = {
        {{1.9, 3, 2}, 1, {0, 2, 1}, 3},
        {{-0.5, 0.7}, 0, {-1, -1}, 0},  // both truncate to 0; the largest of 0 and the indices is 0
        {{2, -0.5}, 1, {}, 0},
        {{5, 1}, 2, {}, 0},
        {{1, NAN}, 0, {}, 0},
        {{1, 1e10}, 0, {}, 0},
        {{-1e10}, -5, {}, 0},
        {{2147483647.0, 1}, 1, {2147483646.0, 0}, 2147483647.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first index " << c.indices[0] << ", lo " << c.lo);
        const bl_index n = static_cast<bl_index>(c.indices.size());
        const Array op = scalar(2), length = scalar(n), lo = scalar(c.lo);
        const Array A = dense_array(1, n, c.indices);

        const auto outcome = probe(2, {op.get(), length.get(), A.get(), lo.get()});

        // An empty list stands for a refusal, so this table cannot express a successful read of
        // zero indices.
        if (c.expected.empty()) {
            EXPECT_EQ(outcome.error, "index out of bounds");
            continue;
        }
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(values_of(outcome.outputs[0].get()), c.expected);
        EXPECT_EQ(values_of(outcome.outputs[1].get())[0], c.imax);
    }
}

TEST_F(HostLayerTest, IndicesAreReadFromAnyShapeOfTheRightLength) {
    const Array op = scalar(2), lo = scalar(1), four = scalar(4), five = scalar(5);
    // Only the number of elements counts, not the shape: four values match the length 4 and come
    // out as 3, 2, 1, 0, while a length of 5 is refused.
    const Array square = dense_array(2, 2, {4, 3, 2, 1});

    const auto read = probe(2, {op.get(), four.get(), square.get(), lo.get()});
    const auto refused = probe(2, {op.get(), five.get(), square.get(), lo.get()});

    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(values_of(read.outputs[0].get()), (std::vector<double>{3, 2, 1, 0}));
    EXPECT_EQ(refused.error, "wrong length");
}

TEST_F(HostLayerTest, IndexVectorsGoOutAsOneRowWithTheOffsetAdded) {
    struct Case {
        // With with_p 0 the output is 0 to n-1 plus the offset. With 1 a descending vector is
        // used: for n = 3 and offset 1, the values 2, 1, 0 go out as 3, 2, 1.
        double n, offset, with_p;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {3, 1, 0, {1, 2, 3}},
        {3, 1, 1, {3, 2, 1}},
        {2, 2147483647.0, 1, {2147483648.0, 2147483647.0}},  // the sum is exact beyond 32 bits
        {0, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " offset " << c.offset << " with p " << c.with_p);
        const Array op = scalar(3), n = scalar(c.n), offset = scalar(c.offset), with_p = scalar(c.with_p);

        const auto outcome = probe(1, {op.get(), n.get(), offset.get(), with_p.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(mxGetM(outcome.x()), 1u);
        // For n = 0 the result is still one row, with no columns, and not a 0-by-0 array.
        EXPECT_EQ(mxGetN(outcome.x()), static_cast<size_t>(c.n));
        EXPECT_EQ(values_of(outcome.x()), c.expected);
    }
}

TEST_F(HostLayerTest, HandedOverMatrixKeepsItsCapacityEvenWithoutEntries) {
    for (const double capacity : {0.0, 1.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        const Array op = scalar(4), m = scalar(3), n = scalar(2), nzmax = scalar(capacity);

        const auto outcome = probe(1, {op.get(), m.get(), n.get(), nzmax.get()});

        ASSERT_TRUE(outcome.ok) << outcome.error;
        ASSERT_TRUE(mxIsSparse(outcome.x()));
        EXPECT_EQ(mxGetM(outcome.x()), 3u);
        EXPECT_EQ(mxGetN(outcome.x()), 2u);
        // A requested capacity of 0 becomes 1, so there is storage for the value pointer checked
        // below. A capacity of 5 stays 5 although no entry is stored.
        EXPECT_EQ(mxGetNzmax_700(outcome.x()), std::max(1, static_cast<int>(capacity)));
        const int* colptr = mxGetJc_700(outcome.x());
        // Two columns need three pointers, and all are 0 because both columns are empty.
        EXPECT_EQ(std::vector<int>(colptr, colptr + 3), (std::vector<int>{0, 0, 0}));
        EXPECT_NE(mxGetPr(outcome.x()), nullptr);
    }
}

TEST_F(HostLayerTest, MatrixWithoutValuesIsNotHandedOver) {
    const Array op = scalar(5);

    const auto outcome = probe(1, {op.get()});

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "matrix must be compressed-column with values");
}

TEST_F(HostLayerTest, PrintedTextReachesTheConsoleWhole) {
    for (const double length : {0.0, 10.0, 1023.0, 5000.0}) {
        const Array op = scalar(6), count = scalar(length);
        mexhost::capture_console(true);

        const auto outcome = probe(0, {op.get(), count.get()});

        EXPECT_TRUE(outcome.ok) << outcome.error;
        // Each round takes its own text, so one length's output cannot run into the next
        // comparison.
        const std::string text = mexhost::take_console();
        mexhost::capture_console(false);
        // The newline is expected for every length, so a length of 0 still prints an empty line.
        EXPECT_EQ(text, std::string(static_cast<size_t>(length), 'a') + "\n") << "length " << length;
    }
}

}  // namespace
