// Memory and output semantics of one plug-in call: reclaiming, persistence, ownership, error exits.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "mexhost/host.h"

namespace {

using mexhost::call;
using mexhost::CallResult;

// Every test here runs a lambda as the plug-in through call() and then releases what it got back.
// The block count is taken when the fixture is constructed, before the test body, and TearDown
// compares it again, so a block that is neither reclaimed by the call nor freed by the test fails
// the test even where its body checks no counts.
struct PluginCall : ::testing::Test {
    long start = mexhost::live_blocks();
    void TearDown() override {
        // Requests are numbered from 1, so 0 selects none, and a failure armed by one test cannot
        // hit the next.
        mexhost::fail_allocation(0);
        EXPECT_EQ(mexhost::live_blocks(), start);
    }
};

// Inside a plug-in body the array belongs to the running call, which reclaims it unless it is
// returned. Outside a call the test has to destroy it.
mxArray* scalar(double value) {
    mxArray* array = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(array)[0] = value;
    return array;
}

// The results are dropped on purpose: plain blocks, a reallocated block and whole arrays must all
// be found and released by the call itself. Only the array placed in the output slot passes to the
// test.
TEST_F(PluginCall, BlocksAndArraysNotReturnedAreReclaimedWhenTheCallEnds) {
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray*[]) {
            mxMalloc(100);
            mxCalloc(10, 8);
            // The block may move when it grows from 8 to 4096 bytes, and the call has to reclaim
            // it at its new place.
            mxRealloc(mxMalloc(8), 4096);
            mxCreateSparse_700(4, 4, 7, mxCOMPLEX);
            mxCreateDoubleMatrix_700(3, 3, mxREAL);
            out[0] = scalar(1);
        },
        1, {});

    ASSERT_TRUE(result.ok) << result.error;
    // Stops the test before the element access below when the list has another length.
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(mxGetPr(result.outputs[0])[0], 1);
    mxDestroyArray(result.outputs[0]);
}

TEST_F(PluginCall, PersistentBlocksOutliveTheCallUntilFreed) {
    void* kept = nullptr;
    const CallResult result = call(
        [&kept](int, mxArray*[], int, const mxArray*[]) {
            kept = mxMalloc(32);
            std::memset(kept, 7, 32);
            mexMakeMemoryPersistent(kept);
            // An ordinary block beside the persistent one. It must be gone after the call, so the
            // count expected below is one above the start, not two.
            mxMalloc(32);
        },
        0, {});

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(mexhost::live_blocks(), start + 1);
    // Byte 31 is the last of the 32 that were filled, so the contents have survived along with the
    // block.
    EXPECT_EQ(static_cast<unsigned char*>(kept)[31], 7);
    mxFree(kept);
}

// The error discards everything the call held, including an array already placed in an output
// slot, and the output list comes back empty. The persistent block is the one exception, and the
// test frees it through the pointer it captured.
TEST_F(PluginCall, AnErrorEndsTheCallWithItsMessageAndReclaimsEverythingButPersistentBlocks) {
    void* kept = nullptr;
    bool returned = false;
    const CallResult result = call(
        [&](int, mxArray* out[], int, const mxArray*[]) {
            kept = mxMalloc(16);
            mexMakeMemoryPersistent(kept);
            mxMalloc(1000);
            out[0] = scalar(2);  // already in its slot when the error comes
            mexErrMsgTxt("matrix must be sparse");
            // Reached only if mexErrMsgTxt returned to the plug-in. It has to leave the function
            // at once, as plug-in code relies on nothing after it being run.
            returned = true;
        },
        1, {});

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(returned);
    EXPECT_EQ(result.error, "matrix must be sparse");
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_EQ(mexhost::live_blocks(), start + 1);
    mxFree(kept);
}

// An exception must not pass through call() to its caller. The message is searched for rather than
// compared whole, which leaves the host free to add words of its own.
TEST_F(PluginCall, ExceptionsOtherThanTheErrorCallAlsoEndTheCallCleanly) {
    const CallResult result = call(
        [](int, mxArray*[], int, const mxArray*[]) {
            mxMalloc(8);
            throw std::runtime_error("bad thing");
        },
        0, {});

    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("bad thing"), std::string::npos);
}

// The handover a plug-in makes of a matrix built from its own blocks: free the new array's blocks,
// attach its own, make them persistent.
TEST_F(PluginCall, BlocksAttachedToAReturnedArrayBelongToItAndGoWithIt) {
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray*[]) {
            int* colptr = static_cast<int*>(mxMalloc(3 * sizeof(int)));
            int* rowind = static_cast<int*>(mxMalloc(4 * sizeof(int)));
            double* values = static_cast<double*>(mxMalloc(4 * sizeof(double)));
            // Column 0 holds the value 5 in row 1, and column 1 holds 6 in row 0. The last pointer
            // gives 2 entries in use, while the index and value blocks have room for 4, which is
            // the capacity set below.
            colptr[0] = 0, colptr[1] = 1, colptr[2] = 2;
            rowind[0] = 1, rowind[1] = 0;
            values[0] = 5, values[1] = 6;
            // Even a 0 by 0 sparse array comes with its own column, index and value blocks, which
            // is why three of them are freed before others are attached.
            mxArray* array = mxCreateSparse_700(0, 0, 0, mxREAL);
            mxSetM_700(array, 2);
            mxSetN_700(array, 2);
            mxSetNzmax_700(array, 4);
            mxFree(mxGetJc_700(array));
            mxFree(mxGetIr_700(array));
            mxFree(mxGetPr(array));
            mxSetJc_700(array, colptr);
            mxSetIr_700(array, rowind);
            mxSetPr(array, values);
            // The blocks are attached already when they are made persistent. They must still
            // belong to the array: destroying it has to release them, or TearDown would count
            // three blocks too many.
            mexMakeMemoryPersistent(colptr);
            mexMakeMemoryPersistent(rowind);
            mexMakeMemoryPersistent(values);
            out[0] = array;
        },
        1, {});

    ASSERT_TRUE(result.ok) << result.error;
    mxArray* array = result.outputs[0];
    EXPECT_EQ(mxGetM(array), 2u);
    EXPECT_EQ(mxGetNzmax_700(array), 4);
    EXPECT_EQ(mxGetJc_700(array)[2], 2);
    EXPECT_EQ(mxGetIr_700(array)[0], 1);
    EXPECT_EQ(mxGetPr(array)[1], 6);
    EXPECT_EQ(mexhost::live_blocks(), start + 4);  // the record and its three blocks
    mxDestroyArray(array);
}

// Attaching a block is enough to carry it out of the call together with the returned array.
TEST_F(PluginCall, AttachedBlocksNeedNoPersistenceAndReplacedOnesGoBackToTheCall) {
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray*[]) {
            mxArray* array = mxCreateDoubleMatrix_700(2, 1, mxREAL);
            double* data = static_cast<double*>(mxMalloc(2 * sizeof(double)));
            data[0] = 3, data[1] = 4;
            mxSetPr(array, data);  // the zeroed block it replaces is the call's again
            out[0] = array;
        },
        1, {});

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(mxGetPr(result.outputs[0])[1], 4);
    // The record and the attached block. The replaced block would make it three if the call had
    // not reclaimed it.
    EXPECT_EQ(mexhost::live_blocks(), start + 2);
    mxDestroyArray(result.outputs[0]);
}

// The array must forget a block that is freed directly. Otherwise destroying the array later would
// free the same block a second time.
TEST_F(PluginCall, FreeingABlockAnArrayStillHoldsClearsTheArraysPointer) {
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray*[]) {
            mxArray* array = mxCreateSparse_700(3, 3, 2, mxCOMPLEX);
            mxFree(mxGetPi(array));
            mxFree(mxGetIr_700(array));
            if (mxGetIr_700(array) != nullptr) mexErrMsgTxt("row indices still attached");
            out[0] = array;  // destroyed later without its two freed blocks
        },
        1, {});

    ASSERT_TRUE(result.ok) << result.error;
    mxDestroyArray(result.outputs[0]);
}

// Covers both directions: growing a block that an array holds, and shrinking one that stands
// alone.
TEST_F(PluginCall, ReallocationKeepsContentsAndAnAttachedBlockStaysAttached) {
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray*[]) {
            mxArray* array = mxCreateDoubleMatrix_700(1, 2, mxREAL);
            mxGetPr(array)[0] = 8, mxGetPr(array)[1] = 9;
            // Going from 16 bytes to 1 MiB makes a move likely. The array's pointer has to follow
            // without any call to mxSetPr.
            double* grown = static_cast<double*>(mxRealloc(mxGetPr(array), 1 << 20));
            if (grown != mxGetPr(array)) mexErrMsgTxt("array lost its moved block");
            // Only the first of 1000 zeroed integers fits in the smaller block, and it must keep
            // its value.
            int* shrunk = static_cast<int*>(mxRealloc(mxCalloc(1000, sizeof(int)), sizeof(int)));
            if (!shrunk || shrunk[0] != 0) mexErrMsgTxt("contents lost");
            out[0] = array;
        },
        1, {});

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(mxGetPr(result.outputs[0])[1], 9);
    mxDestroyArray(result.outputs[0]);
}

// Two outputs are asked for and only the first is set. The call fails, so the caller gets no list
// from which to destroy the first array; the host has to do it, and TearDown checks that.
TEST_F(PluginCall, ARequestedSlotLeftEmptyFailsTheCallAndDestroysTheFilledOnes) {
    const CallResult result = call([](int, mxArray* out[], int, const mxArray*[]) { out[0] = scalar(1); }, 2, {});

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "One or more output arguments not assigned during call");
    EXPECT_TRUE(result.outputs.empty());
}

// A plug-in may write its first output even when the count it receives is 0, so that slot has to
// exist. Filled, it is returned as one output; left empty, it is no error, unlike a slot that was
// asked for.
TEST_F(PluginCall, WithNoOutputRequestedTheFirstSlotExistsAndIsReturnedWhenFilled) {
    // Starts at a value the host never passes here, so a 0 afterwards proves that the function
    // ran.
    int seen_nargout = -1;
    const CallResult filled = call(
        [&](int nargout, mxArray* out[], int, const mxArray*[]) {
            seen_nargout = nargout;
            out[0] = scalar(5);
        },
        0, {});
    const CallResult empty = call([](int, mxArray*[], int, const mxArray*[]) {}, 0, {});

    EXPECT_EQ(seen_nargout, 0);
    ASSERT_TRUE(filled.ok);
    ASSERT_EQ(filled.outputs.size(), 1u);
    EXPECT_EQ(mxGetPr(filled.outputs[0])[0], 5);
    mxDestroyArray(filled.outputs[0]);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.outputs.empty());
}

// Outputs are destroyed one by one and the input separately by its owner. Without copies, the
// input would be destroyed twice, as would the array that stands in slots 1 and 2.
TEST_F(PluginCall, AnInputOrOneArrayInTwoSlotsIsReturnedAsSeparateCopies) {
    mxArray* input = scalar(7);
    const CallResult result = call(
        [](int, mxArray* out[], int, const mxArray* in[]) {
            out[0] = const_cast<mxArray*>(in[0]);
            out[1] = scalar(8);
            out[2] = out[1];
        },
        3, {input});

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_NE(result.outputs[0], input);
    EXPECT_NE(result.outputs[1], result.outputs[2]);
    EXPECT_EQ(mxGetPr(result.outputs[0])[0], 7);
    EXPECT_EQ(mxGetPr(result.outputs[2])[0], 8);
    std::vector<mxArray*> outputs = result.outputs;
    mexhost::destroy_arrays(outputs);
    mxDestroyArray(input);
}

// The plug-in receives the caller's own pointers, not copies, and the end of the call does not
// reclaim them. The test therefore destroys both arrays itself.
TEST_F(PluginCall, InputsAreSeenAsGivenAndStayTheCallers) {
    mxArray* first = scalar(1);
    mxArray* second = mxCreateSparse_700(2, 2, 1, mxREAL);
    int seen_nargin = -1;
    const mxArray* seen_second = nullptr;
    const CallResult result = call(
        [&](int, mxArray*[], int nargin, const mxArray* in[]) {
            seen_nargin = nargin;
            seen_second = in[1];
        },
        0, {first, second});

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(seen_nargin, 2);
    EXPECT_EQ(seen_second, second);
    mxDestroyArray(first);
    mxDestroyArray(second);
}

TEST_F(PluginCall, ConsoleOutputCanBeCaptured) {
    mexhost::capture_console(true);
    const CallResult result = call(
        [](int, mxArray*[], int, const mxArray*[]) {
            // The formatted text "row 3 0.50" has 10 characters and the newline makes 11, so the
            // return value counts characters written, as printf does.
            const int written = mexPrintf("%s %d %.2f\n", "row", 3, 0.5);
            if (written != 11) mexErrMsgTxt("wrong count");
        },
        0, {});
    // Taking the text also empties the buffer, which is why the second take at the end yields an
    // empty string.
    const std::string text = mexhost::take_console();
    mexhost::capture_console(false);

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(text, "row 3 0.50\n");
    EXPECT_EQ(mexhost::take_console(), "");
}

// Runs the same body once undisturbed to count its requests, then once for each of them with that
// request failing. Every run must report the failure and leave no block behind.
TEST_F(PluginCall, TheKthRequestFailsAloneCountingAllocationsAndCreationsInOneSequence) {
    auto body = [](int, mxArray* out[], int, const mxArray*[]) {
        void* a = mxMalloc(8);
        void* b = mxCalloc(2, 8);
        mxArray* c = mxCreateDoubleMatrix_700(2, 2, mxREAL);
        // Skipped when the first request has failed, so a null here counts as a failure only if
        // there was a block to grow. With k = 1 the body thus makes six requests instead of seven.
        void* d = a ? mxRealloc(a, 1024) : nullptr;
        mxArray* e = mxCreateSparse_700(3, 3, 3, mxREAL);
        mxArray* f = mxCreateNumericMatrix_700(1, 1, mxSINGLE_CLASS, mxCOMPLEX);
        // A request for zero bytes must still give a non-null pointer, and it counts as a request
        // like the others.
        void* g = mxMalloc(0);
        // Tested only after the last request, so the later ones are still made while an earlier
        // one has failed.
        if (!a || !b || !c || (a && !d) || !e || !f || !g) mexErrMsgTxt("out of memory");
        out[0] = e;
    };
    mexhost::reset_allocations();
    CallResult clean = call(body, 1, {});
    ASSERT_TRUE(clean.ok);
    mexhost::destroy_arrays(clean.outputs);
    const long requests = mexhost::allocations();
    // Two mxMalloc, one mxCalloc, one mxRealloc and three array creations, each creation counting
    // once.
    EXPECT_EQ(requests, 7);

    for (long k = 1; k <= requests; ++k) {
        mexhost::fail_allocation(k);
        const CallResult failed = call(body, 1, {});
        // Confirms that the body really got as far as request k; otherwise the error text alone
        // could stem from something else.
        EXPECT_TRUE(mexhost::failure_injected()) << k;
        EXPECT_EQ(failed.error, "out of memory") << k;
        EXPECT_EQ(mexhost::live_blocks(), start) << k;
    }
}

TEST_F(PluginCall, AFailedReallocationLeavesTheOldBlockValid) {
    const CallResult result = call(
        [](int, mxArray*[], int, const mxArray*[]) {
            int* block = static_cast<int*>(mxMalloc(sizeof(int)));
            *block = 42;
            // Armed after the block exists, so the reallocation is request 1 and not the mxMalloc
            // above.
            mexhost::fail_allocation(1);
            if (mxRealloc(block, 64) != nullptr) mexErrMsgTxt("failure not injected");
            if (*block != 42) mexErrMsgTxt("old block lost");
            // The product of count and size does not fit in size_t. The request must be refused
            // instead of served with a block of the wrapped size.
            if (mxCalloc(SIZE_MAX / 2, 4) != nullptr) mexErrMsgTxt("overflowing request served");
        },
        0, {});

    EXPECT_TRUE(result.ok) << result.error;
}

// A call reclaims only what was allocated while it ran, so a block taken before it is still there
// afterwards.
TEST_F(PluginCall, MemoryOutsideAnyCallIsTheHostsUntilFreed) {
    void* block = mxMalloc(10);
    const CallResult result = call([](int, mxArray*[], int, const mxArray*[]) {}, 0, {});

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(mexhost::live_blocks(), start + 1);
    mxFree(block);
    // Both release functions accept null and leave the block count as it is.
    mxFree(nullptr);
    mxDestroyArray(nullptr);
}

}  // namespace
