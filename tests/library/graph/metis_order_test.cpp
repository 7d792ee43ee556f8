// The nested dissection order: a permutation, and the same one whether it is asked for alone or from
// several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include "brellis.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

#ifdef BRELLIS_WITH_METIS

namespace {

std::vector<bl_index> order_of(const bl_matrix* A) {
    bl_index* p = bl_metis_order(A);
    std::vector<bl_index> order;
    // The order is copied out so that the library's array can be released before returning. A null
    // result leaves the vector empty, which the size assertion in the test catches for the first
    // call.
    if (p) order.assign(p, p + A->cols);
    bl_mem_release(p);
    return order;
}

}  // namespace

TEST(MetisOrder, SeveralThreadsAtOnceEachGetTheOrderOfACallAlone) {
    const Matrix A = laplacian_3d(14, 13, 12);
    const std::vector<bl_index> alone = order_of(A.get());
    ASSERT_EQ(alone.size(), static_cast<size_t>(A->cols));
    std::vector<bl_index> sorted = alone;
    std::sort(sorted.begin(), sorted.end());
    std::vector<bl_index> identity(A->cols);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);

    std::vector<std::vector<bl_index>> orders(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of orders, whose size is fixed beforehand, and the
    // results are compared after all threads have been joined.
    for (auto& order : orders) threads.emplace_back([&] { order = order_of(A.get()); });
    for (std::thread& t : threads) t.join();

    for (size_t t = 0; t < orders.size(); ++t) EXPECT_EQ(orders[t], alone) << "thread " << t;
}

#else

// The same test name is kept without METIS, so the run lists it as skipped.
TEST(MetisOrder, SeveralThreadsAtOnceEachGetTheOrderOfACallAlone) { GTEST_SKIP() << "built without METIS"; }

#endif
