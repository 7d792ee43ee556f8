// Ordering entries by column in place: the order of a stable sort by column, column pointers to match.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "formats/entry_arrays.h"

namespace {

namespace bf = brellis_formats;

// Entries go in with random columns and rows, and the real part carries the reading index k, so
// two entries at one position still differ and a swap inside a column shows up.
TEST(EntryArrays, OrderByColumnKeepsReadingOrderWithinEachColumn) {
    std::mt19937 rng(5);
    for (int n : {0, 1, 7, 300}) {
        bf::EntryArrays entries(bf::c_allocator(), true, true);
        using Entry = std::tuple<int, int, double, double>;  // column, row, re, im
        std::vector<Entry> reference;
        // With n = 0 no column exists to put an entry in, and the remainder by n below would
        // divide by zero.
        const int count = n == 0 ? 0 : 5000;
        for (int k = 0; k < count; ++k) {
            const int col = static_cast<int>(rng() % static_cast<unsigned>(n));
            const int row = static_cast<int>(rng() % 50);
            entries.add(row, col, k, -k);
            reference.emplace_back(col, row, k, -k);
        }
        std::stable_sort(reference.begin(), reference.end(),
                         [](const Entry& a, const Entry& b) { return std::get<0>(a) < std::get<0>(b); });
        // The -1 fill makes a column pointer that is left unwritten visible, in particular
        // colptr[0] when n is 0.
        std::vector<int> colptr(static_cast<size_t>(n) + 1, -1);

        entries.order_by_column(colptr.data(), n);

        ASSERT_EQ(colptr[0], 0);
        ASSERT_EQ(colptr[n], count);
        for (int j = 0; j < n; ++j)
            for (int p = colptr[j]; p < colptr[j + 1]; ++p)
                ASSERT_EQ(Entry(j, entries.rows()[p], entries.re()[p], entries.im()[p]), reference[p]) << p;
        // Once the column pointers hold the columns, the array of column indices is gone and
        // cols() gives null.
        EXPECT_EQ(entries.cols(), nullptr);
    }
}

}  // namespace
