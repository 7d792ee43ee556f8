// The column slabs that threads share: every column in exactly one slab, and a lower triangle's slabs
// holding near-equal parts of its area.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dense/dense_team.h"

namespace {

TEST(ColumnSlabs, CoverEveryColumnOnceAndShareATriangleEvenly) {
    for (bool lower : {false, true}) {
        for (bl_index count : {0, 1, 7, 100, 5000}) {
            for (int threads : {1, 3, 8}) {
                SCOPED_TRACE(::testing::Message() << (lower ? "lower " : "equal ") << count << " columns, " << threads);
                const size_t slabs = static_cast<size_t>(threads * bl_slabs_per_thread);
                // Slabs run on several threads: each records only its own bounds.
                std::vector<bl_index> first(slabs, -1), end(slabs, -1);
                auto part = [&](int s, bl_index c0, bl_index c1) {
                    first[s] = c0;
                    end[s] = c1;
                };

                bl_run_column_slabs(threads, count, lower, part);

                std::vector<int> seen(static_cast<size_t>(count), 0);
                std::vector<double> area;
                for (size_t s = 0; s < slabs; ++s) {
                    ASSERT_GE(first[s], 0) << "slab " << s << " never ran";
                    double a = 0;
                    for (bl_index c = first[s]; c < end[s]; ++c) {
                        seen[c] += 1;
                        a += lower ? count - c : 1;  // column c of a lower triangle holds count - c entries
                    }
                    area.push_back(a);
                }
                for (int k : seen) ASSERT_EQ(k, 1);
                // Each slab's part is within a column's worth of the even share.
                double total = 0;
                for (double a : area) total += a;
                const double share = total / area.size();
                for (double a : area) EXPECT_LE(std::abs(a - share), count + 1.0);
            }
        }
    }
}

}  // namespace
