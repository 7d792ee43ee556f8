// Compressed columns from read entries: repeated positions summed in reading order, each row where it
// first stood or rows sorted, arrays trimmed; the allocator's limits refused before it is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/compressed_columns.h"

namespace {

namespace bf = brellis_formats;

struct Sum {
    double re = 0;
    double im = 0;
    int first = 0;  // reading position of the position's first entry
};

TEST(CompressColumns, SumsRepeatedPositionsInReadingOrderAndKeepsFirstPlacesOrSortsRows) {
    std::mt19937 rng(11);
    const int m = 40, n = 30;
    for (bool sorted : {false, true}) {
        for (bool pattern : {false, true}) {
            SCOPED_TRACE(std::string(sorted ? "sorted" : "first places") + (pattern ? ", pattern" : ", values"));
            bf::EntryArrays entries(bf::c_allocator(), !pattern, !pattern);
            std::map<std::pair<int, int>, Sum> sums;  // (column, row): the sums a left fold in reading order gives
            for (int k = 0; k < 3000; ++k) {
                const int i = static_cast<int>(rng() % m), j = static_cast<int>(rng() % n);
                const double re = std::ldexp(static_cast<double>(rng() % 1000), -static_cast<int>(rng() % 40));
                entries.add(i, j, re, -re / 3);
                auto [at, fresh] = sums.try_emplace({j, i});
                if (fresh) at->second.first = k;
                at->second.re += re;
                at->second.im += -re / 3;
            }
            std::vector<int> colptr(n + 1, -1);

            const int kept = bf::compress_columns(entries, colptr.data(), m, n, sorted);

            ASSERT_EQ(kept, static_cast<int>(sums.size()));
            EXPECT_EQ(entries.count(), sums.size());
            EXPECT_EQ(entries.capacity(), sums.size());
            ASSERT_EQ(colptr[0], 0);
            ASSERT_EQ(colptr[n], kept);
            for (int j = 0; j < n; ++j) {
                for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
                    const int row = entries.rows()[p];
                    const auto at = sums.find({j, row});
                    ASSERT_NE(at, sums.end()) << "row " << row << " is not in column " << j;
                    if (!pattern) {
                        EXPECT_EQ(entries.re()[p], at->second.re);
                        EXPECT_EQ(entries.im()[p], at->second.im);
                    }
                    if (p == colptr[j]) continue;
                    const int previous = entries.rows()[p - 1];
                    if (sorted) EXPECT_LT(previous, row);
                    else EXPECT_LT(sums[std::make_pair(j, previous)].first, at->second.first);
                }
            }
        }
    }
}

// An allocator of at most eight elements a block, counting the blocks it holds.
long live = 0;
void* counted_allocate(std::size_t count, std::size_t size) {
    live += 1;
    return std::malloc(count * size);
}
void* counted_resize(void* block, std::size_t count, std::size_t size) { return std::realloc(block, count * size); }
void counted_release(void* block) {
    if (block) live -= 1;
    std::free(block);
}
const bf::Allocator eight = {counted_allocate, counted_resize, counted_release, 8};

TEST(CompressColumns, RefusesWhatTheAllocatorCannotHoldBeforeAskingIt) {
    {
        bf::EntryArrays entries(eight, true, false);
        entries.reserve(0);
        EXPECT_EQ(entries.capacity(), 1u);  // every array exists, even for no entries
        EXPECT_THROW(entries.reserve(9), std::bad_alloc);
        EXPECT_EQ(entries.capacity(), 1u);
        entries.reserve(8);
        for (int k = 0; k < 8; ++k) entries.add(k % 2, 0, 1, 0);
        EXPECT_THROW(entries.add(0, 0, 1, 0), std::bad_alloc);
        int colptr[2];
        EXPECT_EQ(bf::compress_columns(entries, colptr, 2, 1, false), 2);
        EXPECT_EQ(entries.re()[0] + entries.re()[1], 8);
    }
    {
        // Nine rows need a workspace of nine indices.
        bf::EntryArrays entries(eight, true, false);
        entries.reserve(1);
        entries.add(8, 0, 1, 0);
        int colptr[2];
        EXPECT_THROW(bf::compress_columns(entries, colptr, 9, 1, false), std::bad_alloc);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
