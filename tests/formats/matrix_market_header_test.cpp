// The banner and size line checks under each reader's rules: the fault named first, and the sizes
// a header that passes declares.
#include <gtest/gtest.h>

#include <string>

#include "formats/matrix_market_header.h"

namespace {

namespace bf = brellis_formats;
using bf::Fault;

// The runtime's rules take every kind of file; the tool's plain coordinate files, sizes one by one.
bf::HeaderRules every_file() { return {}; }
// These rules differ from the default ones in which faults they know and in the order they find
// them, so one text can be refused for two different reasons in the table below.
bf::HeaderRules plain_coordinate() {
    bf::HeaderRules rules;
    rules.banner_any_case = true;
    rules.arrays = false;
    rules.complex = false;
    rules.entries_within_positions = true;
    rules.sizes_one_by_one = true;
    return rules;
}

// The explicit string_view makes the source read the text itself; a std::string would be taken as
// the path of a file to open. The view does not own the characters, so text has to outlive the
// parsing. A refused header leaves here as a FormatError.
bf::Header header_of(const std::string& text, const bf::HeaderRules& rules) {
    bf::TextSource source{std::string_view(text)};
    bf::MatrixMarketParser parser(source, bf::Dialect{});
    return bf::read_header(parser, rules);
}

// What number holds depends on the fault. For a wrong count of words it is the count found, 4 for
// a banner without its symmetry. For a bad size it is the place of that size counted from 0, so 1
// is the column count. For triangles_beyond_limit it is the declared entry count, and for the
// other faults in the table it is 0.
struct Refused {
    const char* text;
    bool tool;
    Fault fault;
    long line;
    long long number;
};

TEST(MatrixMarketHeader, NamesTheFirstFaultUnderEachReadersRules) {
    // The limits are probed just past their edge: 2147483647 rows is one too many, and so is
    // 2147483648 entries. A symmetric file of 1073741824 entries passes the entry limit itself,
    // but both triangles need 2 * 1073741824 = 2147483648 places, one more than fits.
    const Refused cases[] = {
        {"%%MatrixMarket matrix coordinate real\n1 1 0\n", false, Fault::banner_words, 1, 4},
        {"%%matrixmarket matrix coordinate real general\n1 1 0\n", false, Fault::not_banner, 1, 0},
        {"%%MatrixMarket vector coordinate real general\n1 1 0\n", false, Fault::unknown_object, 1, 0},
        {"%%MatrixMarket matrix array real general\n1 1\n", true, Fault::array_refused, 1, 0},
        {"%%MatrixMarket matrix coordinate complex general\n1 1 0\n", true, Fault::field_refused, 1, 0},
        {"%%MatrixMarket matrix coordinate real hermitian\n1 1 0\n", true, Fault::symmetry_refused, 1, 0},
        {"%%MatrixMarket matrix coordinate real hermitian\n1 1 0\n", false, Fault::hermitian_not_complex, 1, 0},
        {"%%MatrixMarket matrix coordinate pattern skew-symmetric\n1 1 0\n", false, Fault::pattern_combination, 1, 0},
        {"%%MatrixMarket matrix array pattern general\n1 1\n", false, Fault::pattern_combination, 1, 0},
        // An unknown symmetry is named before a pattern's combination with it.
        {"%%MatrixMarket matrix array pattern twisted\n1 1\n", false, Fault::unknown_symmetry, 1, 0},
        {"%%MatrixMarket matrix coordinate real general\n% sizes\n2 2\n", false, Fault::size_words, 3, 2},
        {"%%MatrixMarket matrix array real general\n2 2 4\n", false, Fault::size_words, 2, 3},
        // One by one, the negative row count is named; otherwise both dimensions are read first.
        {"%%MatrixMarket matrix coordinate real general\n-1 x 0\n", true, Fault::size_negative, 2, 0},
        {"%%MatrixMarket matrix coordinate real general\n-1 x 0\n", false, Fault::size_not_integer, 2, 1},
        {"%%MatrixMarket matrix coordinate real general\n1 99999999999999999999 0\n", true, Fault::size_not_integer, 2,
         1},
        {"%%MatrixMarket matrix coordinate real general\n2147483647 1 0\n", false, Fault::size_beyond_limit, 2, 0},
        {"%%MatrixMarket matrix coordinate real general\n1 1 2147483648\n", true, Fault::size_beyond_limit, 2, 2},
        // One by one, every size is read before the shape is checked; otherwise the shape comes first.
        {"%%MatrixMarket matrix coordinate real symmetric\n2 3 x\n", true, Fault::size_not_integer, 2, 2},
        {"%%MatrixMarket matrix coordinate real symmetric\n2 3 x\n", false, Fault::not_square, 2, 0},
        {"%%MatrixMarket matrix coordinate real general\n2 2 5\n", true, Fault::beyond_positions, 2, 0},
        {"%%MatrixMarket matrix coordinate real symmetric\n100000 100000 1073741824\n", false,
         Fault::triangles_beyond_limit, 2, 1073741824},
        {"%%MatrixMarket matrix coordinate real general\n% no sizes\n", false, Fault::missing_size_line, 2, 0},
        {"", false, Fault::empty_file, 1, 0},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.tool ? "(tool)" : "(runtime)"));
        try {
            header_of(c.text, c.tool ? plain_coordinate() : every_file());
            // Reached only when no exception came; without it a header wrongly accepted would pass
            // the case in silence.
            ADD_FAILURE() << "accepted";
        } catch (const bf::FormatError& error) {
            EXPECT_EQ(error.fault, c.fault);
            EXPECT_EQ(error.line, c.line);
            EXPECT_EQ(error.number, c.number);
        }
    }
}

// The three headers cover a symmetric coordinate file under the tool's rules, an array file, and
// sizes standing exactly on the limits.
TEST(MatrixMarketHeader, GivesWhatAnAcceptedHeaderDeclares) {
    const bf::Header symmetric =
        header_of("%%MATRIXMARKET Matrix Coordinate Real Symmetric\n% c\n\n3 3 4\n", plain_coordinate());
    EXPECT_EQ(symmetric.format, bf::Format::coordinate);
    EXPECT_EQ(symmetric.field, bf::Field::real);
    EXPECT_EQ(symmetric.symmetry, bf::Symmetry::symmetric);
    EXPECT_EQ(symmetric.size_line, 4);
    EXPECT_EQ(symmetric.entries, 4);
    // Twice the 4 declared entries. It is an upper bound, since a diagonal entry has no mirror
    // image but is counted twice all the same.
    EXPECT_EQ(symmetric.both_triangles_capacity(), 8);

    const bf::Header array = header_of("%%MatrixMarket matrix array complex hermitian\n2 2\n", every_file());
    EXPECT_EQ(array.format, bf::Format::array);
    EXPECT_EQ(array.rows, 2);
    EXPECT_EQ(array.cols, 2);
    // An array's size line has no entry count, and the field stays 0 instead of becoming rows *
    // cols.
    EXPECT_EQ(array.entries, 0);

    // The largest sizes accepted. The dimension limit lies one below the entry limit, so
    // 2147483647 passes as an entry count but is refused as a row count above.
    const bf::Header limits =
        header_of("%%MatrixMarket matrix coordinate pattern general\n2147483646 1 2147483647\n", every_file());
    EXPECT_EQ(limits.rows, bf::dimension_limit);
    EXPECT_EQ(limits.entries, bf::entry_limit);
}

}  // namespace
