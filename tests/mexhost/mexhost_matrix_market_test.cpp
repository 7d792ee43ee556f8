// The Matrix Market reader's accepted and refused files, and the writer's text and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "mexhost/host.h"
#include "mexhost/matrix_market.h"
#include "temp_directory.h"

namespace {

using mexhost::parse_matrix_market;

// Entries as (row, column, real, imaginary), 1-based, in stored order; full arrays in column order.
using Entries = std::vector<std::tuple<int, int, double, double>>;

// Checks a reader and a writer of matrix text by comparing whole results. Accepted texts are
// parsed and flattened here into one list of 1-based entries, while refused texts must give null
// and an exact error string. Because the flattening handles sparse and full, real and complex,
// double, single and logical arrays, the same list comparison serves the accepted table and the
// round trips. Several tests compare live_blocks before and after, so a parsed array has to be
// destroyed before the second count.
Entries entries_of(const mxArray* array) {
    Entries entries;
    // A logical array stores mxLogical elements, not doubles, so its values have to be read
    // through mxGetData with the matching type.
    const bool logical = mxIsLogical(array);
    // This is null for a real array, whose imaginary parts are then listed as 0. A real array and
    // a complex one with zero imaginary parts give the same list, so callers compare mxIsComplex
    // separately.
    const double* im = mxGetPi(array);
    if (mxIsSparse(array)) {
        const int* colptr = mxGetJc_700(array);
        // Column j owns the stored positions from colptr[j] up to but not including colptr[j + 1].
        // Walking them as they lie keeps explicit zeros and the array's own order, so an unsorted
        // or unmerged result shows up in the comparison.
        for (int j = 0; j < static_cast<int>(mxGetN(array)); ++j)
            for (int p = colptr[j]; p < colptr[j + 1]; ++p)
                entries.emplace_back(mxGetIr_700(array)[p] + 1, j + 1,
                                     logical ? static_cast<mxLogical*>(mxGetData(array))[p] : mxGetPr(array)[p],
                                     im ? im[p] : 0);
        return entries;
    }
    // With zero rows there are no elements, so the loop body never runs and m is never used as a
    // zero divisor.
    const int m = static_cast<int>(mxGetM(array));
    for (size_t k = 0; k < mxGetNumberOfElements(array); ++k) {
        const double re = mxIsSingle(array) ? static_cast<float*>(mxGetData(array))[k] : mxGetPr(array)[k];
        // mxGetPi returns a double pointer even when the array is single, where the imaginary
        // parts are floats. Indexing without the cast would step eight bytes at a time and take
        // two floats for one double.
        const double imaginary = !im ? 0 : mxIsSingle(array) ? reinterpret_cast<const float*>(im)[k] : im[k];
        // Full arrays lie column by column, so k % m is the row and k / m the column, both from 0.
        // With m = 2, k = 2 gives row 0 and column 1, listed as (1, 2).
        entries.emplace_back(static_cast<int>(k) % m + 1, static_cast<int>(k) / m + 1, re, imaginary);
    }
    return entries;
}

// Gives just the first line with its newline; the caller appends the size line and the data. The
// words are not checked, so the same helper also builds combinations that the reader has to
// refuse, such as a pattern field in an array file.
std::string header(const char* format, const char* field, const char* symmetry) {
    return std::string("%%MatrixMarket matrix ") + format + " " + field + " " + symmetry + "\n";
}

// One row of the accepted table. The entries are those of the finished array, not of the file, so
// sorting, summing and mirroring are all visible in them. The what text becomes part of the test's
// name, for which GoogleTest wants a unique word of letters and digits.
struct Accepted {
    const char* what;
    std::string text;
    mxClassID class_id;
    bool sparse;
    bool complex;
    int m;
    int n;
    Entries entries;
};

// Test listings name a case by what it shows rather than by its bytes.
void PrintTo(const Accepted& c, std::ostream* out) { *out << c.what; }

class AcceptedFile : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedFile, GivesTheArrayItDescribes) {
    const Accepted& c = GetParam();
    // Taken before parsing and compared after the array is destroyed, so a temporary block that
    // the reader keeps also fails the case.
    const long start = mexhost::live_blocks();
    std::string error;

    mxArray* array = parse_matrix_market(c.text, "a.mtx", false, &error);

    ASSERT_NE(array, nullptr) << error;
    EXPECT_EQ(mxGetClassID(array), c.class_id);
    EXPECT_EQ(mxIsSparse(array), c.sparse);
    EXPECT_EQ(mxIsComplex(array), c.complex);
    EXPECT_EQ(mxGetM(array), static_cast<size_t>(c.m));
    EXPECT_EQ(mxGetN(array), static_cast<size_t>(c.n));
    // The comparison is exact, order included. It holds for decimal fractions because the text
    // 4e-1 and the literal 0.4 round to the same double.
    EXPECT_EQ(entries_of(array), c.entries);
    mxDestroyArray(array);
    EXPECT_EQ(mexhost::live_blocks(), start);
}

// In the first case the file gives (3, 2) before (2, 1), yet column 1 comes out first. Duplicates
// at (1, 1) sum to 1 + 2.5 - 0.5 = 3, an explicit zero keeps its place, and a repeated pattern
// entry stays a single true. A symmetric array file holds the lower triangle only: 1, 2, 3 go to
// (1, 1), (2, 1) and (2, 2), and the 2 is mirrored to (1, 2). A skew-symmetric one leaves out the
// diagonal too, which becomes zero.
INSTANTIATE_TEST_SUITE_P(
    Files, AcceptedFile,
    ::testing::Values(
        Accepted{"CoordinateSortedByColumnThenRow",
                 header("coordinate", "real", "general") + "3 2 3\n3 2 1.5\n2 1 -2\n1 2 4e-1\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 3,
                 2,
                 {{2, 1, -2, 0}, {1, 2, 0.4, 0}, {3, 2, 1.5, 0}}},
        Accepted{"DuplicatesSummedAndExplicitZerosKept",
                 header("coordinate", "real", "general") + "2 2 4\n1 1 1\n2 2 0\n1 1 2.5\n1 1 -0.5\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 2,
                 2,
                 {{1, 1, 3, 0}, {2, 2, 0, 0}}},
        Accepted{"CommentsBlankLinesCaseAndCarriageReturns",
                 "%%MatrixMarket Matrix COORDINATE Real General\r\n% a comment\r\n\r\n  2 2 1\r\n%\r\n 2\t1  7 \r\n\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 2,
                 2,
                 {{2, 1, 7, 0}}},
        Accepted{"IntegerFieldAsDouble",
                 header("coordinate", "integer", "general") + "1 3 1\n1 3 -12\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 1,
                 3,
                 {{1, 3, -12, 0}}},
        Accepted{"PatternAsLogical",
                 header("coordinate", "pattern", "general") + "2 2 3\n2 2\n1 2\n2 2\n",
                 mxLOGICAL_CLASS,
                 true,
                 false,
                 2,
                 2,
                 {{1, 2, 1, 0}, {2, 2, 1, 0}}},
        Accepted{"ComplexCoordinate",
                 header("coordinate", "complex", "general") + "2 1 1\n2 1 1 -3\n",
                 mxDOUBLE_CLASS,
                 true,
                 true,
                 2,
                 1,
                 {{2, 1, 1, -3}}},
        Accepted{"SymmetricExpanded",
                 header("coordinate", "real", "symmetric") + "3 3 2\n1 1 4\n3 1 2\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 3,
                 3,
                 {{1, 1, 4, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}}},
        Accepted{"SkewSymmetricNegatesTheMirror",
                 header("coordinate", "real", "skew-symmetric") + "2 2 1\n2 1 5\n",
                 mxDOUBLE_CLASS,
                 true,
                 false,
                 2,
                 2,
                 {{2, 1, 5, 0}, {1, 2, -5, 0}}},
        Accepted{"HermitianConjugatesTheMirror",
                 header("coordinate", "complex", "hermitian") + "2 2 1\n2 1 1 2\n",
                 mxDOUBLE_CLASS,
                 true,
                 true,
                 2,
                 2,
                 {{2, 1, 1, 2}, {1, 2, 1, -2}}},
        Accepted{"SymmetricPattern",
                 header("coordinate", "pattern", "symmetric") + "2 2 1\n2 1\n",
                 mxLOGICAL_CLASS,
                 true,
                 false,
                 2,
                 2,
                 {{2, 1, 1, 0}, {1, 2, 1, 0}}},
        Accepted{
            "EmptySparse", header("coordinate", "real", "general") + "0 0 0\n", mxDOUBLE_CLASS, true, false, 0, 0, {}},
        Accepted{"ArrayInColumnOrder",
                 header("array", "real", "general") + "2 2\n1\n2\n3\n-4.25\n",
                 mxDOUBLE_CLASS,
                 false,
                 false,
                 2,
                 2,
                 {{1, 1, 1, 0}, {2, 1, 2, 0}, {1, 2, 3, 0}, {2, 2, -4.25, 0}}},
        Accepted{"ComplexArray",
                 header("array", "complex", "general") + "1 2\n1 2\n3 4\n",
                 mxDOUBLE_CLASS,
                 false,
                 true,
                 1,
                 2,
                 {{1, 1, 1, 2}, {1, 2, 3, 4}}},
        Accepted{"SymmetricArrayFromItsLowerTriangle",
                 header("array", "integer", "symmetric") + "2 2\n1\n2\n3\n",
                 mxDOUBLE_CLASS,
                 false,
                 false,
                 2,
                 2,
                 {{1, 1, 1, 0}, {2, 1, 2, 0}, {1, 2, 2, 0}, {2, 2, 3, 0}}},
        Accepted{"SkewArrayWithoutItsDiagonal",
                 header("array", "real", "skew-symmetric") + "2 2\n6\n",
                 mxDOUBLE_CLASS,
                 false,
                 false,
                 2,
                 2,
                 {{1, 1, 0, 0}, {2, 1, 6, 0}, {1, 2, -6, 0}, {2, 2, 0, 0}}},
        Accepted{"EmptyArray", header("array", "real", "general") + "0 3\n", mxDOUBLE_CLASS, false, false, 0, 3, {}},
        // Read at once: no walk over columns that hold nothing.
        Accepted{"EmptyArrayOfTheMostColumns",
                 header("array", "real", "general") + "0 2147483646\n",
                 mxDOUBLE_CLASS,
                 false,
                 false,
                 0,
                 2147483646,
                 {}},
        Accepted{"LastLineWithoutNewline",
                 header("array", "real", "general") + "1 1\n2.5",
                 mxDOUBLE_CLASS,
                 false,
                 false,
                 1,
                 1,
                 {{1, 1, 2.5, 0}}}),
    [](const ::testing::TestParamInfo<Accepted>& test) { return std::string(test.param.what); });

TEST(MatrixMarketReader, KeepsInfinitiesAndNaNsThatTheWriterPrints) {
    std::string error;
    mxArray* array =
        parse_matrix_market(header("array", "real", "general") + "3 1\ninf\n-inf\nnan\n", "v", false, &error);

    ASSERT_NE(array, nullptr) << error;
    EXPECT_EQ(mxGetPr(array)[0], INFINITY);
    EXPECT_EQ(mxGetPr(array)[1], -INFINITY);
    // NaN is unequal even to itself, so it needs isnan; a list from entries_of that contained one
    // could not be compared with ==.
    EXPECT_TRUE(std::isnan(mxGetPr(array)[2]));
    mxDestroyArray(array);
}

TEST(MatrixMarketReader, PassesAnArrayFileAsSingleOnRequest) {
    std::string error;
    mxArray* array =
        parse_matrix_market(header("array", "complex", "general") + "2 1\n0.5 1\n3 -2\n", "s", true, &error);

    ASSERT_NE(array, nullptr) << error;
    EXPECT_TRUE(mxIsSingle(array));
    // The values 0.5, 1, 3 and -2 are exact in single precision, so widening them in entries_of
    // gives these literals. A value such as 0.1 would come back changed and fail the comparison.
    EXPECT_EQ(entries_of(array), (Entries{{1, 1, 0.5, 1}, {2, 1, 3, -2}}));
    mxDestroyArray(array);
}

struct Refused {
    std::string text;
    std::string message;  // the whole error, with name "m.mtx"
};

TEST(MatrixMarketReader, RefusesMalformedFilesNamingFileLineAndReason) {
    const std::string real = header("coordinate", "real", "general");
    const std::string array = header("array", "real", "general");
    // A dimension of 2147483647 is refused, although the accepted table has an empty array with
    // 2147483646 columns. For a symmetric file the entry limit applies to the expanded matrix:
    // 1500000000 fits in 32 bits, but twice that, 3000000000, does not. Too many entries are
    // reported at the first surplus line, too few at the last line of the text.
    const Refused cases[] = {
        {"", "m.mtx:1: empty file"},
        {"%%MatrixMarket matrix coordinate real\n1 1 0\n", "m.mtx:1: header needs object, format, field and symmetry"},
        {"%MatrixMarket matrix coordinate real general\n", "m.mtx:1: missing %%MatrixMarket header"},
        {"1 1 1\n1 1 1\n", "m.mtx:1: missing %%MatrixMarket header"},
        {"%%MatrixMarket vector coordinate real general\n", "m.mtx:1: unsupported object 'vector'"},
        {"%%MatrixMarket matrix sparse real general\n", "m.mtx:1: unknown format 'sparse'"},
        {"%%MatrixMarket matrix array double general\n", "m.mtx:1: unknown field 'double'"},
        {"%%MatrixMarket matrix array real upper\n", "m.mtx:1: unknown symmetry 'upper'"},
        {header("array", "pattern", "general"), "m.mtx:1: pattern field with array general"},
        {header("coordinate", "real", "hermitian"), "m.mtx:1: hermitian needs the complex field"},
        {real, "m.mtx:1: missing size line"},
        {real + "% only comments\n\n", "m.mtx:3: missing size line"},
        {real + "2 2\n", "m.mtx:2: size line needs rows, columns and entries"},
        {array + "2 2 4\n", "m.mtx:2: size line needs rows and columns"},
        {real + "2 -2 0\n", "m.mtx:2: dimension out of range"},
        {real + "2 2.0 0\n", "m.mtx:2: column count is not an integer"},
        {real + "3000000000 1 0\n", "m.mtx:2: dimension out of range"},
        {real + "1 2147483647 0\n", "m.mtx:2: dimension out of range"},
        {real + "99999999999999999999 1 0\n", "m.mtx:2: row count out of range"},
        {real + "2 2 -1\n", "m.mtx:2: entry count out of range"},
        {real + "2 2 3000000000\n", "m.mtx:2: entry count 3000000000 exceeds the 32-bit limit of 2147483647"},
        {header("coordinate", "real", "symmetric") + "2 2 1500000000\n",
         "m.mtx:2: entry count 1500000000 exceeds the 32-bit limit of 2147483647 once both triangles are stored"},
        {header("coordinate", "real", "symmetric") + "2 3 0\n", "m.mtx:2: a symmetric matrix must be square"},
        {real + "2 2 1\n0 1 1\n", "m.mtx:3: row index out of range"},
        {real + "2 2 1\n3 1 1\n", "m.mtx:3: row index out of range"},
        {real + "2 2 1\n1 3 1\n", "m.mtx:3: column index out of range"},
        {real + "2 2 1\n1.5 1 1\n", "m.mtx:3: row index is not an integer"},
        {real + "2 2 1\n1 x 1\n", "m.mtx:3: column index is not an integer"},
        {real + "2 2 1\n1\n", "m.mtx:3: missing column index"},
        {real + "2 2 1\n1 1\n", "m.mtx:3: missing value"},
        {real + "2 2 1\n1 1 1 2\n", "m.mtx:3: trailing text after the entry"},
        {real + "2 2 1\n1 1 1,5\n", "m.mtx:3: value is not a number"},
        {real + "2 2 1\n1 1 1e999\n", "m.mtx:3: value out of range"},
        {real + "2 2 1\n1 1 1\n2 2 1\n", "m.mtx:4: more entries than the size line declares"},
        {real + "2 2 3\n1 1 1\n\n2 2 1\n", "m.mtx:5: file ends after 2 of 3 entries"},
        {header("coordinate", "integer", "general") + "1 1 1\n1 1 2.5\n", "m.mtx:3: value is not an integer"},
        {header("coordinate", "complex", "general") + "1 1 1\n1 1 2\n", "m.mtx:3: missing value"},
        {header("coordinate", "pattern", "general") + "1 1 1\n1 1 1\n", "m.mtx:3: trailing text after the entry"},
        {header("coordinate", "real", "symmetric") + "2 2 1\n1 2 1\n",
         "m.mtx:3: entry above the diagonal of a symmetric file"},
        {header("coordinate", "real", "skew-symmetric") + "2 2 1\n2 2 1\n",
         "m.mtx:3: diagonal entry in a skew-symmetric file"},
        {array + "2 1\n1\n", "m.mtx:3: file ends after 1 values"},
        {array + "1 1\n1\n2\n", "m.mtx:4: more values than the size line declares"},
        {array + "1 1\n1 2\n", "m.mtx:3: trailing text after the entry"},
        {std::string("%%MatrixMarket matrix array real general\n1 1\n1\0"
                     "2\n",
                     47),
         "m.mtx:3: value is not a number"},
    };
    // One baseline spans the whole table, so a block left behind by a single refusal fails the
    // check after the loop, though without telling which case left it.
    const long start = mexhost::live_blocks();
    for (const Refused& c : cases) {
        // A new string for each case keeps an earlier message from passing for one that the reader
        // did not set.
        std::string error;
        EXPECT_EQ(parse_matrix_market(c.text, "m.mtx", false, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
    EXPECT_EQ(mexhost::live_blocks(), start);
}

TEST(MatrixMarketReader, RefusesSingleForCoordinateFilesAndNamesFilesItCannotOpen) {
    TempDirectory directory;
    std::string error;

    // The same text without the single request would describe an empty 1-by-1 sparse matrix, so
    // the third argument alone causes the refusal, which is reported against the header line.
    EXPECT_EQ(parse_matrix_market(header("coordinate", "real", "general") + "1 1 0\n", "c.mtx", true, &error), nullptr);
    EXPECT_EQ(error, "c.mtx:1: single: applies to array files only");
    const std::string absent = directory.path() + "/absent.mtx";
    EXPECT_EQ(mexhost::read_matrix_market(absent, false, &error), nullptr);
    // The last part is the system's own wording for a missing file, so this comparison depends on
    // the C library's message text and language.
    EXPECT_EQ(error, absent + ": cannot open: No such file or directory");
}

TEST(MatrixMarketReader, QuotesAtMostAFewDozenBytesOfTheFileWithControlBytesEscaped) {
    // The hex escape ends at the bracket, which is not a hex digit, so the field begins with the
    // byte 0x1b and then "[2J", a terminal's clear-screen sequence. The error must show that byte
    // as four printable characters, so that printing the message does not act on the terminal.
    const std::string escape = "%%MatrixMarket matrix coordinate \x1b[2Jreal general\n";
    const std::string long_word = "%%MatrixMarket matrix " + std::string(100000, 'x') + " real general\n";
    std::string error;

    EXPECT_EQ(parse_matrix_market(escape, "q.mtx", false, &error), nullptr);
    EXPECT_EQ(error, "q.mtx:1: unknown field '\\x1b[2Jreal'");
    EXPECT_EQ(parse_matrix_market(long_word, "q.mtx", false, &error), nullptr);
    // Of the 100000 characters only the first 40 are quoted, followed by three dots, so the length
    // of the message does not grow with the file's words.
    EXPECT_EQ(error, "q.mtx:1: unknown format '" + std::string(40, 'x') + "...'");
}

// A few bytes may declare sizes that no machine holds: the reader refuses them from the declaration,
// before it allocates anything for them.
TEST(MatrixMarketReader, RefusesDeclaredSizesBeyondTheMemoryLimitBeforeAllocating) {
    // The sizes follow from the declared numbers, with a GB of 10^9 bytes. Column pointers are
    // 4-byte ints, so 2000000000 columns need 8.0 GB even without entries. The symmetric file
    // counts 32 bytes for each declared entry, 100000000 * 32 = 3.2 GB. A complex double takes 16
    // bytes, and 100000 * 100000 of them make 160.0 GB.
    const std::pair<std::string, std::string> cases[] = {
        {header("coordinate", "real", "general") + "2000000000 2000000000 0\n",
         "m.mtx:2: matrix of 2000000000 columns needs 8.0 GB for its column pointers"},
        {header("coordinate", "real", "symmetric") + "1000 1000 100000000\n",
         "m.mtx:2: matrix of 100000000 entries needs 3.2 GB"},
        {header("array", "complex", "general") + "100000 100000\n", "m.mtx:2: 100000-by-100000 array needs 160.0 GB"},
    };
    const long start = mexhost::live_blocks();
    for (const auto& [text, message] : cases) {
        std::string error;
        // The limit is 2^30 = 1073741824 bytes, which the message rounds to 1.1 GB in the same
        // decimal unit. Passing it here keeps the outcome independent of the reader's default
        // limit.
        EXPECT_EQ(parse_matrix_market(text, "m.mtx", false, &error, std::uint64_t{1} << 30), nullptr);
        EXPECT_EQ(error, message + ", more than the memory limit of 1.1 GB (raise it with --max-memory)");
    }
    EXPECT_EQ(mexhost::live_blocks(), start);
}

TEST(MatrixMarketReader, RefusesDirectoriesStreamsAndOverlongLinesOfFiles) {
    TempDirectory directory;
    const std::string long_line = directory.write(
        "long.mtx", header("coordinate", "real", "general") + "1 1 1\n1 1 " + std::string(2 << 20, '1') + "\n");
    std::string error;

    EXPECT_EQ(mexhost::read_matrix_market(directory.path(), false, &error), nullptr);
    EXPECT_EQ(error, directory.path() + ": is a directory");
    // This device delivers zero bytes without a newline or an end, so a reader that looked for
    // either would not finish. The refusal has to rest on the kind of file, not on its content.
    EXPECT_EQ(mexhost::read_matrix_market("/dev/zero", false, &error), nullptr);
    EXPECT_EQ(error, "/dev/zero: is a device, not a file");
    EXPECT_EQ(mexhost::read_matrix_market(long_line, false, &error), nullptr);
    EXPECT_EQ(error, long_line + ":3: line longer than 1048576 bytes");
}

TEST(MatrixMarketReader, ReadsFilesFromDiskUnderTheirPath) {
    TempDirectory directory;
    const std::string good = directory.write("good.mtx", header("array", "real", "general") + "1 1\n3\n");
    const std::string bad = directory.write("bad.mtx", header("array", "real", "general") + "1 1\n");
    std::string error;

    mxArray* array = mexhost::read_matrix_market(good, false, &error);
    ASSERT_NE(array, nullptr) << error;
    EXPECT_EQ(mxGetPr(array)[0], 3);
    mxDestroyArray(array);
    EXPECT_EQ(mexhost::read_matrix_market(bad, false, &error), nullptr);
    EXPECT_EQ(error, bad + ":2: file ends after 0 values");
}

TEST(MatrixMarketReader, FailsCleanlyWhenTheArrayCannotBeCreated) {
    // One text leads to a sparse complex array and the other to a full real one, so both ways of
    // creating the result meet the failure.
    const std::string texts[] = {header("coordinate", "complex", "general") + "3 3 2\n1 1 1 1\n3 2 2 2\n",
                                 header("array", "real", "general") + "1 2\n1\n2\n"};
    const long start = mexhost::live_blocks();
    for (const std::string& text : texts) {
        std::string error;
        // The failure is armed again for each text, after the baseline count, so that each parse
        // meets its own.
        mexhost::fail_allocation(1);
        EXPECT_EQ(parse_matrix_market(text, "f.mtx", false, &error), nullptr);
        // Without this check, a null result could come from a refused text instead of the failed
        // allocation. The message tells the two apart as well: it carries the file name but no
        // line, since no line of the text is at fault.
        EXPECT_TRUE(mexhost::failure_injected());
        EXPECT_EQ(error, "f.mtx: out of memory");
        EXPECT_EQ(mexhost::live_blocks(), start);
    }
}

TEST(MatrixMarketWriter, PrintsSparseEntriesInStoredOrderWithFullPrecision) {
    mxArray* array = mxCreateSparse_700(3, 2, 3, mxREAL);
    int* colptr = mxGetJc_700(array);
    // The pointers become 0, 2, 3, so column 1 owns positions 0 and 1 and column 2 owns position
    // 2. The first pointer is left as created, and the expected text relies on it being 0.
    colptr[1] = 2, colptr[2] = 3;
    int* rowind = mxGetIr_700(array);
    // Rows are stored from 0. Column 1 holds row 3 before row 1, and the expected text keeps that
    // order, so a writer that sorted its entries would fail here.
    rowind[0] = 2, rowind[1] = 0, rowind[2] = 1;
    double* values = mxGetPr(array);
    values[0] = 0.1, values[1] = -1e300, values[2] = 1.0 / 3;
    std::string text, error;

    ASSERT_TRUE(mexhost::write_matrix_market(array, &text, &error)) << error;
    // Seventeen significant digits are enough to tell any two doubles apart, which is why 0.1
    // appears as 0.10000000000000001 and not in its shortest form.
    EXPECT_EQ(text,
              "%%MatrixMarket matrix coordinate real general\n3 2 3\n"
              "3 1 0.10000000000000001\n1 1 -1.0000000000000001e+300\n2 2 0.33333333333333331\n");
    mxDestroyArray(array);
}

// Every value printed reads back to the same double, so the text reads back to the same array.
TEST(MatrixMarketWriter, RoundTripsThroughTheReader) {
    // The value -2.5e-310 is subnormal, below the smallest normal double of about 2.2e-308, and
    // 0.30000000000000004 is a neighbour of 0.3 that fewer digits would merge with it. Other rows
    // keep an explicit zero, a logical pattern, a matrix without columns and an infinity.
    const std::string texts[] = {
        header("coordinate", "real", "general") + "4 3 4\n1 1 0.1\n4 1 -2.5e-310\n2 3 1e+300\n4 3 0\n",
        header("coordinate", "complex", "general") + "2 2 2\n1 1 1 -1\n2 2 0.25 3\n",
        header("coordinate", "pattern", "general") + "3 3 2\n3 1\n1 3\n",
        header("coordinate", "real", "general") + "2 0 0\n",
        header("array", "real", "general") + "2 2\n1\n0.30000000000000004\ninf\n-7\n",
        header("array", "complex", "general") + "1 2\n1 2\n-3 4\n",
    };
    for (const std::string& text : texts) {
        std::string error, written;
        mxArray* array = parse_matrix_market(text, "r.mtx", false, &error);
        ASSERT_NE(array, nullptr) << error;

        ASSERT_TRUE(mexhost::write_matrix_market(array, &written, &error)) << error;
        // The second parse uses another name, so an error shows whether the written text or the
        // original one was refused.
        mxArray* again = parse_matrix_market(written, "w.mtx", false, &error);

        ASSERT_NE(again, nullptr) << error;
        // entries_of turns logical and real arrays into the same plain numbers, so class,
        // complexity and size are compared on their own before the entries.
        EXPECT_EQ(mxGetClassID(again), mxGetClassID(array));
        EXPECT_EQ(mxIsComplex(again), mxIsComplex(array));
        EXPECT_EQ(mxGetM(again), mxGetM(array));
        EXPECT_EQ(mxGetN(again), mxGetN(array));
        EXPECT_EQ(entries_of(again), entries_of(array)) << written;
        mxDestroyArray(again);
        mxDestroyArray(array);
    }
}

TEST(MatrixMarketWriter, PrintsSingleArraysAtTheirOwnPrecision) {
    mxArray* array = mxCreateNumericMatrix_700(1, 1, mxSINGLE_CLASS, mxREAL);
    // The nearest float to 0.1 is slightly larger than 0.1, and widening it to double is exact.
    // The text therefore shows the float's own value, 0.10000000149011612, where the double 0.1
    // would print as 0.10000000000000001.
    static_cast<float*>(mxGetData(array))[0] = 0.1f;
    std::string text, error;

    ASSERT_TRUE(mexhost::write_matrix_market(array, &text, &error)) << error;
    // Nothing in the text records the single class: the header says real, as it does for doubles.
    // Reading it back as single takes the reader's single argument.
    EXPECT_EQ(text, "%%MatrixMarket matrix array real general\n1 1\n0.10000000149011612\n");
    mxDestroyArray(array);
}

TEST(MatrixMarketWriter, RefusesOtherClassesAndInconsistentSparseArrays) {
    mxArray* integers = mxCreateNumericMatrix_700(1, 1, mxINT32_CLASS, mxREAL);
    mxArray* beyond = mxCreateSparse_700(2, 1, 1, mxREAL);
    mxGetJc_700(beyond)[1] = 2;  // more entries than its capacity
    mxArray* outside = mxCreateSparse_700(2, 1, 1, mxREAL);
    mxGetJc_700(outside)[1] = 1;
    // Row indices count from 0, so two rows allow 0 and 1, and 2 is the first value outside. The
    // column pointers are valid here, which leaves the row index as the only reason to refuse.
    mxGetIr_700(outside)[0] = 2;
    mxArray* descending = mxCreateSparse_700(2, 2, 2, mxREAL);
    // The pointers read 0, 2, 1, so the second column would end before it starts. Neither exceeds
    // the capacity of 2, so the order alone causes the refusal.
    mxGetJc_700(descending)[1] = 2;
    mxGetJc_700(descending)[2] = 1;
    const std::pair<mxArray*, std::string> cases[] = {
        {integers, "cannot write a full array of this class"},
        {beyond, "sparse array with column pointers out of order or beyond its capacity"},
        {outside, "sparse array with a row index out of range"},
        {descending, "sparse array with column pointers out of order or beyond its capacity"},
    };
    for (const auto& [array, message] : cases) {
        std::string text, error;
        EXPECT_FALSE(mexhost::write_matrix_market(array, &text, &error));
        EXPECT_EQ(error, message);
        // The test still owns the array after the refusal. Each array may stand in the table only
        // once, because a second row would use and destroy it again.
        mxDestroyArray(array);
    }
}

}  // namespace
