// Loading triplet matrices from text, and the printed listing of matrices in either form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brellis.h"
#include "brellis_version.h"
#include "counting_binding.h"
#include "matrices.h"

using namespace bl_test;

namespace {

// Closes the stream when its owner goes out of scope, even when a failed ASSERT leaves the test
// early. unique_ptr does not call it for a null pointer.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File stream_of(const std::string& text) {
    // The file from tmpfile is removed by the system when it is closed, so tests leave nothing
    // behind.
    File f(std::tmpfile());
    if (!f || std::fputs(text.c_str(), f.get()) < 0) throw std::runtime_error("no temporary file");
    // Needed between writing and reading the same stream, and it puts the loader at the first
    // character.
    std::rewind(f.get());
    return f;
}

std::string rest_of(FILE* f) {
    std::string rest;
    // The character is held in an int because EOF must stay distinct from every character value.
    for (int c; (c = std::fgetc(f)) != EOF;) rest += static_cast<char>(c);
    return rest;
}

// The release number and date come from the build's one record of them.
const std::string banner = "Brellis Version " + std::to_string(BRELLIS_VERSION_MAJOR) + "." +
                           std::to_string(BRELLIS_VERSION_MINOR) + "." + std::to_string(BRELLIS_VERSION_PATCH) + ", " +
                           BRELLIS_VERSION_DATE + ".  Copyright (c) the Brellis developers. All rights reserved.\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline strips the line break, and a final break adds no empty line, so the last element is
    // the last line printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t count_starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // A line shorter than the prefix compares as different and is not counted. Each comparison
    // adds 0 or 1.
    for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// A column of `count` entries in rows 0 .. count-1, values 1 .. count.
void add_column(std::vector<Entry>& entries, bl_index j, bl_index count) {
    for (bl_index i = 0; i < count; ++i) entries.push_back({i, j, static_cast<double>(i + 1)});
}

}  // namespace

TEST(TripletLoad, ReadsEntriesAsTheyComeAndGrowsToTheLargestIndices) {
    const double inf = INFINITY;
    // The text is a run of number triples split by any white space. Indices are read as
    // floating-point numbers and truncated, so -0.9 is accepted as 0 and 2.99 as 2. Dimensions are
    // the largest index plus one, so the index 2147483646 gives exactly BL_INDEX_MAX rows.
    const struct {
        const char* what;
        const char* text;
        bl_index rows, cols;
        std::vector<Entry> entries;
    } cases[] = {
        {"an empty stream", "", 0, 0, {}},
        {"two entries", "0 0 1.5\n2 3 -1\n", 3, 4, {{0, 0, 1.5}, {2, 3, -1}}},
        {"line breaks carry no meaning", " \n\t0\n0\n1.5 2\n3 -1\n\n", 3, 4, {{0, 0, 1.5}, {2, 3, -1}}},
        {"indices truncated toward zero", "1.9 -0.5 1\n-0.9 2.99 2\n", 2, 3, {{1, 0, 1}, {0, 2, 2}}},
        {"a repeated position stays two entries", "1 1 2\n1 1 3\n", 2, 2, {{1, 1, 2}, {1, 1, 3}}},
        {"a partial entry at the end is ignored", "0 0 1\n1 1", 1, 1, {{0, 0, 1}}},
        {"any number notation, values unrestricted", "1e0 2E0 0x1p-1\n0 0 -inf\n", 2, 3, {{1, 2, 0.5}, {0, 0, -inf}}},
        {"the largest representable index", "2147483646 0 1\n", BL_INDEX_MAX, 1, {{BL_INDEX_MAX - 1, 0, 1}}},
    };
    for (const auto& c : cases) {
        File f = stream_of(c.text);

        Matrix T(bl_triplet_load(f.get()));

        ASSERT_TRUE(T) << c.what;
        EXPECT_EQ(T->triplet_nnz, static_cast<bl_index>(c.entries.size())) << c.what;
        EXPECT_EQ(T->rows, c.rows) << c.what;
        EXPECT_EQ(T->cols, c.cols) << c.what;
        ASSERT_NE(T->values, nullptr) << c.what;
        // Bounded by both counts because a mismatch above does not stop the test, and reading past
        // either list has to be avoided.
        for (size_t k = 0; k < c.entries.size() && k < static_cast<size_t>(T->triplet_nnz); ++k) {
            EXPECT_EQ(T->rowind[k], c.entries[k].row) << c.what << ", entry " << k;
            EXPECT_EQ(T->colptr[k], c.entries[k].col) << c.what << ", entry " << k;
            EXPECT_EQ(T->values[k], c.entries[k].value) << c.what << ", entry " << k;
        }
    }
}

// Loading starts from the smallest capacity, 1, and nothing arrives to enlarge it.
TEST(TripletLoad, AnEmptyStreamGivesAnEmptyMatrixOfCapacityOne) {
    File f = stream_of("");

    Matrix T(bl_triplet_load(f.get()));

    ASSERT_TRUE(T);
    EXPECT_EQ(T->nzmax, 1);
    EXPECT_EQ(T->triplet_nnz, 0);
}

// The second entry starts with a 2 and then meets a word. The entry is dropped although its first
// number has been consumed, the load still succeeds with one entry, and the stream is left
// standing at the word.
TEST(TripletLoad, StopsQuietlyAtTheFirstEntryThatIsNotANumberAndReadsNothingBeyond) {
    File f = stream_of("0 0 1\n2\nword 5 5 5\n");

    Matrix T(bl_triplet_load(f.get()));

    ASSERT_TRUE(T);
    EXPECT_EQ(T->triplet_nnz, 1);
    EXPECT_EQ(T->values[0], 1);
    EXPECT_EQ(rest_of(f.get()), "word 5 5 5\n");
}

TEST(TripletLoad, AnIndexThatCannotBeARowOrColumnFailsTheWholeLoad) {
    // Covers negative indices, NaN, infinities and values too large for bl_index. The index
    // 2147483647 itself would fit, but the dimension one above it would not. Several texts begin
    // with a good entry, so a matrix already under construction has to be given up.
    const char* texts[] = {
        "0 0 1\n-1 0 1\n", "0 -1 1\n",     "0 0 1\nnan 0 1\n", "0 inf 1\n",        "-inf 0 1\n",
        "1e10 0 1\n",      "0 -1e300 1\n", "2147483647 0 1\n", "0 2147483647 1\n", "3e9 0 1\n",
    };
    for (const char* text : texts) {
        File f = stream_of(text);
        // Taken for each text separately, so a leak is reported with the input that caused it.
        const long live = live_blocks();

        EXPECT_EQ(bl_triplet_load(f.get()), nullptr) << text;

        EXPECT_EQ(live_blocks(), live) << text;
    }
    EXPECT_EQ(bl_triplet_load(nullptr), nullptr);
}

TEST(TripletLoad, ManyEntriesMatchTheirDenseTwin) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<bl_index> index(0, 39);
    std::uniform_int_distribution<int> value(-50, 50);
    Dense expected(40, 40);
    std::string text;
    bl_index rows = 0, cols = 0;
    for (int k = 0; k < 300; ++k) {
        const bl_index i = index(rng), j = index(rng);
        // Multiples of a quarter are exact in binary and need at most two decimals, so they
        // survive the six decimals of to_string. Their sums are exact as well, which allows the
        // equality checks below.
        const double v = value(rng) / 4.0;
        expected.at(i, j) += v;
        // The draws need not include index 39, so the expected dimensions follow the largest
        // indices seen; expected itself stays 40 by 40.
        rows = std::max(rows, i + 1);
        cols = std::max(cols, j + 1);
        text += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(v) + "\n";
    }
    File f = stream_of(text);

    Matrix T(bl_triplet_load(f.get()));

    ASSERT_TRUE(T);
    EXPECT_EQ(T->triplet_nnz, 300);
    // Doubling from 1 passes 256, which is too small for 300 entries, and stops at 512.
    EXPECT_EQ(T->nzmax, 512);
    ASSERT_EQ(T->rows, rows);
    ASSERT_EQ(T->cols, cols);
    const Dense loaded = to_dense(T.get());
    for (bl_index j = 0; j < cols; ++j)
        for (bl_index i = 0; i < rows; ++i) EXPECT_EQ(loaded.at(i, j), expected.at(i, j)) << i << "," << j;
}

TEST(MatrixPrint, ListsACompressedMatrixColumnByColumn) {
    Matrix A = make_matrix(3, 3, {{0, 0, 1.5}, {2, 1, -2}});
    // The 1-norm is the largest column sum of absolute values, here max(1.5, 2) = 2. The ranges
    // are inclusive, so the empty column 2 reads as 2 to 1.
    const std::string expected = banner +
                                 "3-by-3, nzmax: 2 nnz: 2, 1-norm: 2\n"
                                 "    col 0 : locations 0 to 0\n"
                                 "      0 : 1.5\n"
                                 "    col 1 : locations 1 to 1\n"
                                 "      2 : -2\n"
                                 "    col 2 : locations 2 to 1\n";
    // Two entries are far below the brief limit, so both modes must print the same text.
    for (const int brief : {0, 1}) {
        // Discards output captured earlier, so that the next call returns this listing alone.
        take_output();

        EXPECT_EQ(bl_matrix_print(A.get(), brief), 1);

        EXPECT_EQ(take_output(), expected) << "brief " << brief;
    }
}

TEST(MatrixPrint, ListsATripletMatrixInStorageOrderAndAPatternWithOnes) {
    Matrix T(bl_matrix_new(0, 0, 1, 1, 1));
    ASSERT_EQ(bl_triplet_add(T.get(), 1, 0, 2.5), 1);
    ASSERT_EQ(bl_triplet_add(T.get(), 0, 2, -1), 1);
    // A pattern has no values to sum: its 1-norm is printed as -1 and each entry as 1, whatever
    // values the entry list gives.
    Matrix P = make_matrix(2, 2, {{1, 0, 0}, {0, 1, 0}}, false);
    take_output();

    EXPECT_EQ(bl_matrix_print(T.get(), 0), 1);
    EXPECT_EQ(take_output(), banner +
                                 "triplet: 2-by-3, nzmax: 2 nnz: 2\n"
                                 "    1 0 : 2.5\n"
                                 "    0 2 : -1\n");

    EXPECT_EQ(bl_matrix_print(P.get(), 0), 1);
    EXPECT_EQ(take_output(), banner +
                                 "2-by-2, nzmax: 2 nnz: 2, 1-norm: -1\n"
                                 "    col 0 : locations 0 to 0\n"
                                 "      1 : 1\n"
                                 "    col 1 : locations 1 to 1\n"
                                 "      0 : 1\n");
}

TEST(MatrixPrint, ABriefListingEndsAfterTheEntryAtPosition21) {
    // Columns of 10, 0 and then 11 or 12 entries, and a last column: headers count for nothing, so the
    // empty column 1 is listed, and column 3 only when the listing has not ended before it.
    const struct {
        bl_index third_column, fourth_column;
        size_t brief_entries, brief_headers;
        bool ellipsis;
    } cases[] = {{11, 0, 21, 4, false}, {12, 0, 22, 3, true}, {12, 5, 22, 3, true}};
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        add_column(entries, 0, 10);
        add_column(entries, 2, c.third_column);
        add_column(entries, 3, c.fourth_column);
        Matrix A = make_matrix(12, 4, entries);
        const size_t total = entries.size();
        take_output();

        ASSERT_EQ(bl_matrix_print(A.get(), 1), 1);
        // Taking the output here also clears it, which keeps the full listing below separate from
        // the brief one.
        const std::vector<std::string> brief = lines_of(take_output());
        ASSERT_EQ(bl_matrix_print(A.get(), 0), 1);
        const std::vector<std::string> full = lines_of(take_output());

        // Six spaces pick out the entry lines alone, since headers are indented by four and the
        // ellipsis by two.
        EXPECT_EQ(count_starting_with(brief, "      "), c.brief_entries) << total << " entries";
        EXPECT_EQ(brief.back() == "  ...", c.ellipsis) << total << " entries";
        EXPECT_EQ(count_starting_with(brief, "    col "), c.brief_headers) << total << " entries";
        // With brief off nothing is cut: every entry and all four headers appear, without an
        // ellipsis.
        EXPECT_EQ(count_starting_with(full, "      "), total);
        EXPECT_EQ(count_starting_with(full, "    col "), 4u);
        EXPECT_EQ(count_starting_with(full, "  ..."), 0u);
    }
}

TEST(MatrixPrint, ABriefTripletListingShowsTheFirst22Entries) {
    Matrix T(bl_matrix_new(0, 0, 1, 1, 1));
    for (bl_index k = 0; k < 30; ++k) ASSERT_EQ(bl_triplet_add(T.get(), k, 0, k), 1);
    take_output();

    ASSERT_EQ(bl_matrix_print(T.get(), 1), 1);
    const std::vector<std::string> lines = lines_of(take_output());

    // The banner and the summary line come first, then 22 entries and the ellipsis, 25 lines in
    // all. Entry k is therefore at line index k + 2, which puts the last one shown, entry 21, at
    // index 23.
    ASSERT_EQ(lines.size(), 2u + 22u + 1u);
    EXPECT_EQ(lines[23], "    21 0 : 21");
    EXPECT_EQ(lines[24], "  ...");
}

TEST(MatrixPrint, ANullMatrixPrintsOnlyItsMark) {
    take_output();

    // The return value is 0 here, against 1 for a printed matrix, and not even the banner appears.
    EXPECT_EQ(bl_matrix_print(nullptr, 0), 0);

    EXPECT_EQ(take_output(), "(null)\n");
}
